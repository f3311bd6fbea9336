#pragma once

#include "devserver/server/RequestParams.h"
#include "devserver/server/ServerContext.h"
#include "devserver/store/FileSpace.h"

#include <functional>
#include <optional>
#include <string>

namespace httplib {
class Server;
struct Request;
struct Response;
} // namespace httplib

namespace devserver {

// One authenticated call of the service API.
struct ApiCall {
    const httplib::Request& request;
    httplib::Response& response;
    const RequestParams& params;
    FileSpace& space;
};

// Lets the test hooks answer or hold a call before it runs, and cut its reply
// after it ran. The call's body has been read by then, so the connection stays
// usable after an injected answer.
class CallInterceptor {
public:
    struct Decision {
        bool answered = false;              // the reply is made; the call does not run
        std::optional<std::size_t> cutAfter; // cut the reply after this many body bytes
    };

    virtual ~CallInterceptor() = default;
    virtual Decision before(const httplib::Request& request, httplib::Response& response) = 0;
    virtual void after(const Decision& decision, httplib::Response& response) = 0;
};

// Registers the service paths on the HTTP server and runs each call the same
// way: parameters gathered from wherever the client put them, credentials
// checked ("auth_token", or "username" and "password", as parameters or in an
// Authorization header), failures turned into replies. A handler runs under
// the database lock unless it is registered as taking it itself (the calls
// that move contents, so that transfers run side by side).
class ApiRouter {
public:
    using Handler = std::function<void(ApiCall&)>;
    using PublicHandler = std::function<void(const httplib::Request&, httplib::Response&, const RequestParams&)>;
    enum class Locking { Database, Own };
    // Whether the service's maintenance answers the path (the mail host and
    // the web pages are other services).
    enum class Scope { Service, Other };

    ApiRouter(httplib::Server& server, ServerContext& context) : m_server(server), m_context(context) { }

    void post(const std::string& path, Handler handler, Locking locking = Locking::Database);
    void get(const std::string& path, Handler handler, Locking locking = Locking::Database);
    // A call that checks its credentials itself (the token request); it takes
    // the database lock itself where it needs it.
    void postPublic(const std::string& path, PublicHandler handler, Scope scope = Scope::Service);
    void getPublic(const std::string& path, PublicHandler handler, Scope scope = Scope::Service);

    // The account that the call's credentials name, active or not; none when
    // they are wrong or missing. Takes the database lock itself.
    std::optional<Account> authenticate(const httplib::Request& request, const RequestParams& params);

    ServerContext& context() { return m_context; }
    void setInterceptor(CallInterceptor* interceptor) { m_interceptor = interceptor; }

private:
    template <typename Work>
    void intercepted(const httplib::Request& request, httplib::Response& response, Scope scope, Work&& work);
    void run(const httplib::Request& request, httplib::Response& response, const Handler& handler, Locking locking);
    void runPublic(const httplib::Request& request, httplib::Response& response, const PublicHandler& handler,
        Scope scope);

    httplib::Server& m_server;
    ServerContext& m_context;
    CallInterceptor* m_interceptor = nullptr;
};

} // namespace devserver
