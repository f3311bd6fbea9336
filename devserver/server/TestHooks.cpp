/*
 * Injects faults into service calls and reports what the server saw, steered by loopback calls
 * under "/__test/". The admin handlers append rules to one list for each kind; before() takes the
 * matching rules for a call, records the call and then delays, holds, answers or cuts it, while
 * after() cuts the reply of a call that was left to run. One mutex guards the rule lists, the
 * request log and the release counter, and it is not held while a call sleeps or hangs. A reset
 * empties the lists and the log first and then wakes the held calls.
 */
#include "devserver/server/TestHooks.h"

#include "devserver/server/CommandLine.h"
#include "devserver/server/Reply.h"
#include "devserver/server/RequestParams.h"
#include "devserver/server/ServerContext.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <algorithm>
#include <thread>

namespace devserver {

namespace {

constexpr const char* kAdminPrefix = "/__test/";
constexpr const char* kAnyPath = "*";
constexpr const char* kFilePathParameter = "filepath";
// The log keeps the newest records up to this number; record() drops the oldest beyond it.
constexpr std::size_t kMaxRequestRecords = 1000;
constexpr int kStatusOk = 200;
constexpr int kStatusBadRequest = 400;
constexpr int kStatusForbidden = 403;
constexpr int kDefaultMaintenanceStatus = 503;
// A cut reply announces this many more bytes than it sends.
constexpr std::size_t kCutReplyMissingBytes = 4096;

// rfind() with position 0 can match only at the start, so it does not search the rest of the text.
bool startsWith(const std::string& text, const char* prefix)
{
    return text.rfind(prefix, 0) == 0;
}

// Covers the whole 127.x.x.x range, the IPv6 loopback and IPv4 loopback addresses mapped into
// IPv6, the form a dual-stack socket reports.
bool isLoopback(const std::string& address)
{
    return startsWith(address, "127.") || address == "::1" || startsWith(address, "::ffff:127.");
}

// Removes one leading slash, so that "/api/2/x" from a request and "api/2/x" from a rule compare
// equal; "*" passes unchanged.
std::string servicePath(const std::string& path)
{
    return path.empty() || path.front() != '/' ? path : path.substr(1);
}

// The settings of a hook call: its JSON body, and for a GET its query.
QJsonObject settingsOf(const httplib::Request& request)
{
    // A body that is empty or no JSON object gives an empty object here, so the handlers then work
    // with their defaults.
    QJsonObject settings = QJsonDocument::fromJson(QByteArray::fromStdString(request.body)).object();
    // Parameters replace body settings of the same name. They are inserted as JSON strings, so
    // toInt() or toBool() on them yields the default, not a converted value.
    for (const auto& [key, value] : request.params)
        settings.insert(QString::fromStdString(key), QString::fromStdString(value));
    return settings;
}

// A string is sent exactly as given, an object or list as compact JSON; with no body setting, or
// one of another type, the standard failure reply is used.
std::string ruleBody(const QJsonValue& value)
{
    if (value.isString())
        return value.toString().toStdString();
    if (value.isObject())
        return QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact).toStdString();
    if (value.isArray())
        return QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact).toStdString();
    return "{\"success\":false,\"body\":{\"error\":\"Injected fault\"}}";
}

// Replaces a reply by one that announces its whole length but sends only the
// first `cut` bytes and then closes the connection.
void cutReply(httplib::Response& response, std::size_t cut)
{
    // The provider below runs after this function has returned, so it shares ownership of the body
    // copy instead of referring to the response.
    auto body = std::make_shared<std::string>(response.body);
    std::size_t length = body->size();
    if (!body->empty()) {
        response.body.clear();
    } else if (response.content_provider_) {
        length = response.content_length_;
    } else {
        // There is no content to cut, so blanks stand in for it: with a cut of 100 the reply
        // announces 4196 bytes and stops after 100.
        body->assign(cut + kCutReplyMissingBytes, ' ');
        length = body->size();
    }
    // The original provider is copied before the response lets go of it, since the new one draws
    // its data from it.
    auto inner = response.content_provider_;
    const std::string type = response.get_header_value("Content-Type");
    response.content_provider_ = nullptr;
    // Headers are a multimap, so without this the old Content-Type would stay beside the one that
    // set_content_provider adds.
    response.headers.erase("Content-Type");
    // The announced length must exceed the cut, or the reply would look complete: a 10-byte body
    // cut at 10 announces 11 bytes.
    response.set_content_provider(std::max(length, cut + 1), type.empty() ? reply::kJsonType : type,
        [body, inner, cut](std::size_t offset, std::size_t size, httplib::DataSink& sink) {
            // Returning false aborts the transfer short of the announced length, which is what the
            // client sees as a broken connection. With a cut of 0 this happens on the first call,
            // before any body byte.
            if (offset >= cut)
                return false;
            const std::size_t allowed = std::min(size, cut - offset);
            if (!inner)
                return sink.write(body->data() + offset, std::min(allowed, body->size() - offset));
            // The original provider may write more than it was asked for, so it gets a sink that
            // passes on at most `allowed` bytes in total over its writes and discards the rest.
            httplib::DataSink limited;
            std::size_t sent = 0;
            limited.write = [&](const char* data, std::size_t count) {
                const std::size_t part = std::min(count, allowed - sent);
                sent += part;
                return sink.write(data, part);
            };
            limited.is_writable = [&] { return sink.is_writable(); };
            return inner(offset, allowed, limited);
        });
}

} // namespace

// The router and the route handlers keep a pointer to this object, so it must outlive their use of
// it.
void TestHooks::install(httplib::Server& server, ApiRouter& router)
{
    router.setInterceptor(this);
    installAdminRoutes(server);
}

// The caller must hold m_mutex. Of the query only the decoded names are stored, with repeated ones
// kept; the file path is the one value that is logged.
void TestHooks::record(const httplib::Request& request, const std::string& hook)
{
    RequestRecord entry {request.method, request.path, {}, request.get_param_value(kFilePathParameter),
        request.get_header_value("Content-Type"), request.has_header("Authorization"), hook};
    const auto question = request.target.find('?');
    if (question != std::string::npos) {
        std::string_view query = std::string_view(request.target).substr(question + 1);
        while (!query.empty()) {
            // Without a further "&", find() returns npos and the minimum becomes the rest of the
            // query. For "a=1&b=2" the loop stores "a", then "b", and ends on an empty view.
            const auto end = std::min(query.find('&'), query.size());
            const std::string_view pair = query.substr(0, end);
            entry.queryKeys.push_back(formDecode(pair.substr(0, pair.find('='))));
            query.remove_prefix(std::min(end + 1, query.size()));
        }
    }
    m_requests.push_back(std::move(entry));
    if (m_requests.size() > kMaxRequestRecords)
        m_requests.pop_front();
}

// The caller must hold m_mutex, because counters change and a used-up rule is erased. The first
// matching rule in the list decides alone, even when it only counts down its skip and lets the
// call pass. With skip 2 and remaining 1, two matching calls go through, the third gets the rule,
// and the rule is gone.
std::optional<TestHooks::Rule> TestHooks::takeRule(std::vector<Rule>& rules, const std::string& path,
                                                  const std::string& filepath)
{
    for (auto it = rules.begin(); it != rules.end(); ++it) {
        if ((it->path != kAnyPath && it->path != path) || (!it->filepath.empty() && it->filepath != filepath))
            continue;
        if (it->skip > 0) {
            --it->skip;
            return std::nullopt;
        }
        // The copy has to come before the erase, which destroys the element.
        Rule rule = *it;
        // A negative count fails the first test, so it is never decremented and the rule stays
        // until a reset.
        if (it->remaining > 0 && --it->remaining == 0)
            rules.erase(it);
        return rule;
    }
    return std::nullopt;
}

// Only one name is logged for a call. The delay comes last because it can accompany the other
// kinds: a delayed fault is logged as "fault".
std::string TestHooks::TakenRules::hookName() const
{
    if (hang)
        return "hang";
    if (answer)
        return "fault";
    if (drop)
        return "drop";
    return delay ? "delay" : "";
}

// One rule of each kind at most; an answer leaves no call whose reply a drop could cut.
TestHooks::TakenRules TestHooks::takeRules(const std::string& path, const std::string& filepath)
{
    TakenRules taken;
    taken.delay = takeRule(m_delays, path, filepath);
    taken.hang = takeRule(m_hangs, path, filepath);
    // A hang leaves the fault and drop lists untouched, so their skip and count values are not
    // spent on a call that they could not affect.
    taken.answer = taken.hang ? std::nullopt : takeRule(m_faults, path, filepath);
    taken.drop = taken.hang || taken.answer ? std::nullopt : takeRule(m_drops, path, filepath);
    return taken;
}

// Comparing with the counter value read when the rule was taken means a reset cannot be missed: if
// the value was 3 and a reset makes it 4 before the wait starts, the call returns at once. The
// predicate also absorbs spurious wake-ups.
void TestHooks::holdUntilReleased(std::uint64_t releasesWhenTaken)
{
    std::unique_lock lock(m_mutex);
    m_released.wait(lock, [&] { return m_releases != releasesWhenTaken; });
}

void TestHooks::releaseHeldCalls()
{
    {
        std::lock_guard lock(m_mutex);
        // Changing the counter under the mutex keeps a waiter from testing the old value and then
        // sleeping through the notification.
        ++m_releases;
    }
    m_released.notify_all();
}

// Rules are chosen and the call logged in one locked step, so concurrent calls cannot take the
// same last use of a rule. The log entry is written before any delay or hold, which lets a test
// see a hanging call in the request list while it still hangs.
CallInterceptor::Decision TestHooks::before(const httplib::Request& request, httplib::Response& response)
{
    const std::string path = servicePath(request.path);
    const std::string filepath = request.get_param_value(kFilePathParameter);
    TakenRules taken;
    std::uint64_t releases = 0;
    {
        std::lock_guard lock(m_mutex);
        taken = takeRules(path, filepath);
        record(request, taken.hookName());
        // Read under the same lock as the rule, so that a reset arriving after this block always
        // counts as a release for this call.
        releases = m_releases;
    }
    // Sleeping outside the lock keeps other calls and the admin paths responsive.
    if (taken.delay)
        std::this_thread::sleep_for(std::chrono::milliseconds(taken.delay->milliseconds));
    Decision decision;
    if (taken.hang) {
        // The caller has given up long since: the call never runs, and its
        // connection ends without an answer.
        holdUntilReleased(releases);
        cutReply(response, 0);
        decision.answered = true;
    } else if (taken.answer) {
        response.status = taken.answer->status;
        response.set_content(taken.answer->body, taken.answer->contentType);
        decision.answered = true;
    } else if (taken.drop && !taken.drop->apply) {
        // The call is marked as answered without having run; when the response is still empty,
        // cutReply() fills it with blanks to have something to cut.
        cutReply(response, taken.drop->afterBytes);
        decision.answered = true;
    } else if (taken.drop) {
        // The call is left to run, and after() cuts its real reply, so its effects remain although
        // the client loses the answer.
        decision.cutAfter = taken.drop->afterBytes;
    }
    return decision;
}

void TestHooks::after(const Decision& decision, httplib::Response& response)
{
    // Tests whether a cut is present, not its size: a cut of 0 bytes still applies.
    if (decision.cutAfter)
        cutReply(response, *decision.cutAfter);
}

// Appending keeps the order of arrival, so for calls that match several rules of a kind the oldest
// one acts first.
void TestHooks::addRule(std::vector<Rule>& rules, Rule rule)
{
    rule.path = servicePath(rule.path);
    std::lock_guard lock(m_mutex);
    rules.push_back(std::move(rule));
}

void TestHooks::setMaintenance(const QJsonObject& settings)
{
    // A missing "enabled" counts as true, so an empty call switches maintenance on with status 503
    // for the whole service.
    if (!settings.value("enabled").toBool(true)) {
        m_context.setMaintenance(std::nullopt);
        return;
    }
    m_context.setMaintenance(
        Maintenance {settings.value("status").toInt(kDefaultMaintenanceStatus), settings.value("account").toBool()});
}

// Only the settings present in the call are put into the changes. A false result, as for a failed
// update, becomes a 400 in the admin wrapper.
bool TestHooks::changeAccount(const QJsonObject& settings)
{
    AccountChanges changes;
    if (settings.contains("active"))
        changes.active = settings.value("active").toBool();
    if (settings.contains("quota"))
        changes.quota = settings.value("quota").toInteger();
    // A "used" that is no integer, such as null, is passed on as -1.
    if (settings.contains("used"))
        changes.usedFigure = settings.value("used").toInteger(-1);
    if (!m_context.accounts.update(settings.value("user").toString().toStdString(), changes))
        return false;
    // The usage entry is dropped only after the update has succeeded.
    if (auto account = m_context.accounts.byName(settings.value("user").toString().toStdString()))
        m_context.usage.forget(account->id);
    return true;
}

// Needs an existing account and non-empty device and task names; otherwise nothing is queued.
bool TestHooks::queueTask(const QJsonObject& settings)
{
    const auto account = m_context.accounts.byName(settings.value("user").toString().toStdString());
    const std::string device = settings.value("device").toString().toStdString();
    const std::string name = settings.value("task_name").toString().toStdString();
    if (!account || device.empty() || name.empty())
        return false;
    DeviceTask task {name, std::nullopt};
    // Arguments that are absent or no string leave args unset, which stays distinct from an empty
    // string.
    if (settings.value("task_args").isString())
        task.args = settings.value("task_args").toString().toStdString();
    m_context.records.queueTask(account->id, device, task);
    return true;
}

bool TestHooks::addAccount(const QJsonObject& settings)
{
    const std::string username = settings.value("user").toString().toStdString();
    const std::string password = settings.value("password").toString().toStdString();
    const qint64 quota = settings.value("quota").toInteger(AccountOptions::kDefaultQuota);
    // The input is checked before the store is touched; a missing quota has already been replaced
    // by the default, so only an explicit negative one fails here.
    if (!AccountStore::isValidUsername(username) || password.empty() || quota < 0)
        return false;
    return m_context.accounts.add(username, password, quota);
}

// Lists the calls oldest first. The lock is held throughout because service calls append to the
// same log at the same time.
void TestHooks::listRequests(httplib::Response& response)
{
    QJsonArray list;
    std::lock_guard lock(m_mutex);
    for (const RequestRecord& entry : m_requests) {
        QJsonArray keys;
        for (const std::string& key : entry.queryKeys)
            keys.append(QString::fromStdString(key));
        list.append(QJsonObject {{"method", QString::fromStdString(entry.method)},
            {"path", QString::fromStdString(entry.path)}, {"query_keys", keys},
            {kFilePathParameter, QString::fromStdString(entry.filepath)},
            {"content_type", QString::fromStdString(entry.contentType)},
            {"authorization", entry.authorizationHeader}, {"hook", QString::fromStdString(entry.hook)}});
    }
    reply::json(response, kStatusOk, QJsonObject {{"success", true}, {"requests", list}});
}

void TestHooks::listNotifications(httplib::Response& response)
{
    QJsonArray list;
    // This is the shared database lock of the context, not the mutex of the hooks; it stays held
    // while the rows are stepped through.
    std::lock_guard lock(m_context.lock);
    auto rows = m_context.store.db().query("SELECT a.username, n.kind, n.path FROM notifications n "
                                           "JOIN accounts a ON a.id = n.account_id ORDER BY n.id");
    while (rows.step()) {
        list.append(QJsonObject {{"username", QString::fromStdString(rows.text(0))},
            {"kind", QString::fromStdString(rows.text(1))}, {"path", QString::fromStdString(rows.text(2))}});
    }
    reply::json(response, kStatusOk, QJsonObject {{"success", true}, {"notifications", list}});
}

void TestHooks::installAdminRoutes(httplib::Server& server)
{
    using Request = httplib::Request;
    using Response = httplib::Response;
    // Wraps an action with the steps that the routes share: the loopback check, reading the
    // settings and the default replies. An action returns false for unusable settings, which gives
    // a 400. If it returns true with the response body still empty, a plain success reply is sent,
    // so actions that list something fill the response themselves.
    auto admin = [this](auto action) {
        return [this, action](const Request& request, Response& response) {
            if (!isLoopback(request.remote_addr)) {
                reply::failure(response, kStatusForbidden, "Test hooks answer loopback only");
                return;
            }
            const QJsonObject settings = settingsOf(request);
            if (!action(settings, response))
                reply::failure(response, kStatusBadRequest, "Bad test hook settings");
            else if (response.body.empty())
                reply::json(response, kStatusOk, QJsonObject {{"success", true}});
        };
    };
    // Reads the settings common to the rule kinds. The count defaults to 1 and a negative skip is
    // raised to 0; a count of 0 is kept here and refused by the routes, as takeRule() would treat
    // it like an unlimited one.
    auto ruleFrom = [](const QJsonObject& settings) {
        Rule rule;
        rule.path = settings.value("path").toString().toStdString();
        rule.filepath = settings.value(kFilePathParameter).toString().toStdString();
        rule.remaining = settings.value("count").toInt(1);
        rule.skip = std::max(0, settings.value("skip").toInt(0));
        return rule;
    };
    server.Post(std::string(kAdminPrefix) + "fault", admin([this, ruleFrom](const QJsonObject& settings, Response&) {
        Rule rule = ruleFrom(settings);
        rule.status = settings.value("status").toInt(0);
        rule.body = ruleBody(settings.value("body"));
        rule.contentType = settings.value("content_type").toString(reply::kJsonType).toStdString();
        // A missing status reads as 0 and is refused here, so a fault must name its status.
        if (rule.path.empty() || rule.status < 100 || rule.remaining == 0)
            return false;
        addRule(m_faults, std::move(rule));
        return true;
    }));
    server.Post(std::string(kAdminPrefix) + "delay", admin([this, ruleFrom](const QJsonObject& settings, Response&) {
        Rule rule = ruleFrom(settings);
        rule.milliseconds = settings.value("milliseconds").toInt(0);
        if (rule.path.empty() || rule.milliseconds <= 0 || rule.remaining == 0)
            return false;
        addRule(m_delays, std::move(rule));
        return true;
    }));
    server.Post(std::string(kAdminPrefix) + "drop", admin([this, ruleFrom](const QJsonObject& settings, Response&) {
        Rule rule = ruleFrom(settings);
        // The clamp comes before the cast, since a negative number would turn into a huge size_t.
        rule.afterBytes = static_cast<std::size_t>(std::max(0, settings.value("after_bytes").toInt(0)));
        // Without "apply" the call is cut before it runs.
        rule.apply = settings.value("apply").toBool(false);
        if (rule.path.empty() || rule.remaining == 0)
            return false;
        addRule(m_drops, std::move(rule));
        return true;
    }));
    // A call held by this rule waits until a reset or releaseHeldCalls(), so a test that adds one
    // has to end it with either.
    server.Post(std::string(kAdminPrefix) + "hang", admin([this, ruleFrom](const QJsonObject& settings, Response&) {
        Rule rule = ruleFrom(settings);
        if (rule.path.empty() || rule.remaining == 0)
            return false;
        addRule(m_hangs, std::move(rule));
        return true;
    }));
    server.Post(std::string(kAdminPrefix) + "maintenance", admin([this](const QJsonObject& settings, Response&) {
        setMaintenance(settings);
        return true;
    }));
    server.Post(std::string(kAdminPrefix) + "reset", admin([this](const QJsonObject&, Response&) {
        {
            // Rules, maintenance and log are cleared as one step under the lock, so no call can
            // take a rule in between.
            std::lock_guard lock(m_mutex);
            m_faults.clear();
            m_delays.clear();
            m_drops.clear();
            m_hangs.clear();
            m_context.setMaintenance(std::nullopt);
            m_requests.clear();
        }
        // Must stay outside the block above: releaseHeldCalls() locks the same mutex, which is not
        // recursive, and would deadlock.
        releaseHeldCalls();
        return true;
    }));
    server.Post(std::string(kAdminPrefix) + "account_state", admin([this](const QJsonObject& settings, Response&) {
        return changeAccount(settings);
    }));
    server.Post(std::string(kAdminPrefix) + "task", admin([this](const QJsonObject& settings, Response&) {
        return queueTask(settings);
    }));
    server.Get(std::string(kAdminPrefix) + "records", admin([this](const QJsonObject& settings, Response& response) {
        const QString kind = settings.value("kind").toString();
        // The kind is mandatory; without it the wrapper answers 400.
        if (kind.isEmpty())
            return false;
        reply::json(response, kStatusOk,
            QJsonObject {{"success", true}, {"records", m_context.records.list(kind.toStdString())}});
        return true;
    }));
    server.Post(std::string(kAdminPrefix) + "account", admin([this](const QJsonObject& settings, Response&) {
        return addAccount(settings);
    }));
    server.Get(std::string(kAdminPrefix) + "requests", admin([this](const QJsonObject&, Response& response) {
        listRequests(response);
        return true;
    }));
    server.Get(std::string(kAdminPrefix) + "notifications", admin([this](const QJsonObject&, Response& response) {
        listNotifications(response);
        return true;
    }));
}

} // namespace devserver
