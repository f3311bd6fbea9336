/*
 * Registers paths on the HTTP server and takes each request through one fixed sequence. A
 * registered lambda calls run() or runPublic(), and both go through intercepted(), which asks the
 * interceptor first, then checks maintenance, then does the work inside guarded(), where
 * exceptions become replies. run() adds the account checks, the file space and, unless the handler
 * asked for Locking::Own, the database lock; runPublic() hands the request straight to its
 * handler. The registered lambdas hold a pointer to the router, so it has to live as long as the
 * server serves.
 */
#include "devserver/server/ApiRouter.h"

#include "devserver/server/ApiError.h"
#include "devserver/server/Reply.h"

#include <QByteArray>

#include <httplib.h>

#include <iostream>

namespace devserver {

namespace {

constexpr int kInternalError = 500;
constexpr std::string_view kBearer = "Bearer ";
constexpr std::string_view kBasic = "Basic ";

struct Credentials {
    std::optional<std::string> token;
    std::optional<std::string> username;
    std::optional<std::string> password;
};

// An Authorization header overrides what the parameters gave, but only the fields its scheme
// carries. A Basic header therefore leaves an "auth_token" parameter in place, and authenticate()
// then uses that token.
Credentials credentialsOf(const httplib::Request& request, const RequestParams& params)
{
    Credentials credentials {params.text("auth_token"), params.text("username"), params.text("password")};
    const std::string header = request.get_header_value("Authorization");
    // A missing or short header simply fails to match, because compare() clamps the length to the
    // string. The match is case-sensitive and includes the space after the scheme name.
    if (header.compare(0, kBearer.size(), kBearer) == 0) {
        credentials.token = header.substr(kBearer.size());
    } else if (header.compare(0, kBasic.size(), kBasic) == 0) {
        const std::string decoded = QByteArray::fromBase64(QByteArray::fromStdString(header.substr(kBasic.size())))
                                        .toStdString();
        // Only the first colon separates, so "ann:a:b" gives the user "ann" and the password
        // "a:b". Without a colon the username and password parameters stay in force.
        const auto colon = decoded.find(':');
        if (colon != std::string::npos) {
            credentials.username = decoded.substr(0, colon);
            credentials.password = decoded.substr(colon + 1);
        }
    }
    return credentials;
}

// ApiError derives from std::exception, so its handler has to come first; otherwise each refusal
// would be logged and answered as a 500.
template <typename Work>
void guarded(const httplib::Request& request, httplib::Response& response, Work&& work)
{
    try {
        work();
    } catch (const ApiError& error) {
        reply::failure(response, error.status(), error.what());
    } catch (const std::exception& error) {
        // The reason goes to the server's log, not to the client.
        std::cerr << "devserver: " << request.method << ' ' << request.path << " failed: " << error.what() << '\n';
        reply::failure(response, kInternalError, "Internal server error");
    }
}

} // namespace

void ApiRouter::post(const std::string& path, Handler handler, Locking locking)
{
    m_server.Post(path, [this, handler = std::move(handler), locking](const httplib::Request& request,
                            httplib::Response& response) { run(request, response, handler, locking); });
}

void ApiRouter::get(const std::string& path, Handler handler, Locking locking)
{
    m_server.Get(path, [this, handler = std::move(handler), locking](const httplib::Request& request,
                           httplib::Response& response) { run(request, response, handler, locking); });
}

void ApiRouter::postPublic(const std::string& path, PublicHandler handler, Scope scope)
{
    m_server.Post(path, [this, handler = std::move(handler), scope](const httplib::Request& request,
                            httplib::Response& response) { runPublic(request, response, handler, scope); });
}

void ApiRouter::getPublic(const std::string& path, PublicHandler handler, Scope scope)
{
    m_server.Get(path, [this, handler = std::move(handler), scope](const httplib::Request& request,
                           httplib::Response& response) { runPublic(request, response, handler, scope); });
}

std::optional<Account> ApiRouter::authenticate(const httplib::Request& request, const RequestParams& params)
{
    const Credentials credentials = credentialsOf(request, params);
    // A token decides alone: when it names no account, the username and password are not tried.
    if (credentials.token)
        return m_context.accounts.byToken(*credentials.token);
    if (credentials.username && credentials.password)
        return m_context.accounts.byPassword(*credentials.username, *credentials.password);
    return std::nullopt;
}

template <typename Work>
void ApiRouter::intercepted(const httplib::Request& request, httplib::Response& response, Scope scope, Work&& work)
{
    // The interceptor is looked up on each call, so one set after the paths were registered still
    // applies to them. An answered call skips the maintenance check, the work and after().
    const auto decision = m_interceptor ? m_interceptor->before(request, response) : CallInterceptor::Decision();
    if (decision.answered)
        return;
    if (auto maintenance = scope == Scope::Service ? m_context.maintenance() : std::nullopt) {
        reply::maintenance(response, maintenance->status, maintenance->accountOnly);
        return;
    }
    // guarded() turns standard exceptions into replies, so after() also sees the reply of a call
    // that failed.
    guarded(request, response, work);
    if (m_interceptor)
        m_interceptor->after(decision, response);
}

void ApiRouter::run(const httplib::Request& request, httplib::Response& response, const Handler& handler,
    Locking locking)
{
    intercepted(request, response, Scope::Service, [&] {
        const RequestParams params = RequestParams::fromRequest(request);
        const auto account = authenticate(request, params);
        if (!account) {
            reply::unauthorized(response);
            return;
        }
        if (!account->active) {
            reply::inactive(response);
            return;
        }
        FileSpace space(m_context.store, *account, &m_context.usage);
        // The call only refers to objects on this stack frame, so a handler must not keep it, or
        // anything it points to, beyond its return.
        ApiCall call {request, response, params, space};
        if (locking == Locking::Own) {
            handler(call);
            return;
        }
        // Taken after authenticate(), which does its own locking, and held until the handler
        // returns.
        std::lock_guard lock(m_context.lock);
        handler(call);
    });
}

void ApiRouter::runPublic(const httplib::Request& request, httplib::Response& response, const PublicHandler& handler,
    Scope scope)
{
    intercepted(request, response, scope, [&] { handler(request, response, RequestParams::fromRequest(request)); });
}

} // namespace devserver
