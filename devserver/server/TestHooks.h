#pragma once

#include "devserver/server/ApiRouter.h"

#include <httplib.h>

#include <QJsonObject>

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace devserver {

// Faults for the client's tests, switched on with --test-hooks and driven
// through "/__test/..." from loopback only: answer a path with a given status
// and body, answer every path as in maintenance, delay replies, cut a reply's
// connection part-way through its body, hold a call unanswered until the hooks
// are reset. Each rule lets the first `skip` matching requests pass and then
// applies to the next `count` (-1: until reset). A rule's path is a service
// path such as "api/2/qss/upload_chunk", or "*" for every service path; with a
// `filepath` it applies only to calls on that item (their "filepath"
// parameter, from the query or a form body). Tests can also add accounts to
// the running server and read the requests and reports it saw, each with the
// rule that acted on it.
class TestHooks : public CallInterceptor {
public:
    explicit TestHooks(ServerContext& context) : m_context(context) { }

    // Adds the "/__test/..." paths and makes the router ask the hooks first.
    void install(httplib::Server& server, ApiRouter& router);

    Decision before(const httplib::Request& request, httplib::Response& response) override;
    void after(const Decision& decision, httplib::Response& response) override;
    // Lets every held call go (their connections are cut); for a server that stops.
    void releaseHeldCalls();

private:
    struct Rule {
        std::string path;
        std::string filepath;         // empty: calls on any item
        int remaining = 1;
        int skip = 0;                 // matching requests let through first
        int status = 0;               // fault
        std::string body;             // fault
        std::string contentType;      // fault
        int milliseconds = 0;         // delay
        std::size_t afterBytes = 0;   // drop
        bool apply = false;           // drop: run the call, then cut its reply
    };
    struct RequestRecord {
        std::string method;
        std::string path;
        std::vector<std::string> queryKeys;
        std::string filepath;         // the item the call is about; no other value is kept
        std::string contentType;
        bool authorizationHeader = false;
        std::string hook;             // the rule that acted on it, if any
    };
    struct TakenRules {
        std::optional<Rule> delay, answer, drop, hang;
        std::string hookName() const;
    };

    void record(const httplib::Request& request, const std::string& hook);
    TakenRules takeRules(const std::string& path, const std::string& filepath);
    // Waits until the hooks are reset or the server stops after the rule was taken.
    void holdUntilReleased(std::uint64_t releasesWhenTaken);
    std::optional<Rule> takeRule(std::vector<Rule>& rules, const std::string& path, const std::string& filepath);
    void addRule(std::vector<Rule>& rules, Rule rule);
    void installAdminRoutes(httplib::Server& server);
    void setMaintenance(const QJsonObject& settings);
    bool changeAccount(const QJsonObject& settings);
    bool queueTask(const QJsonObject& settings);
    bool addAccount(const QJsonObject& settings);
    void listRequests(httplib::Response& response);
    void listNotifications(httplib::Response& response);

    ServerContext& m_context;
    std::mutex m_mutex;
    std::vector<Rule> m_faults;
    std::vector<Rule> m_delays;
    std::vector<Rule> m_drops;
    std::vector<Rule> m_hangs;
    std::deque<RequestRecord> m_requests;
    std::condition_variable m_released;
    std::uint64_t m_releases = 0;     // grows with each reset

};

} // namespace devserver
