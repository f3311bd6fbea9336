#include "devserver/api/AccountApi.h"

#include "devserver/api/ReplyFields.h"
#include "devserver/server/Reply.h"

#include <httplib.h>

#include <ctime>

namespace devserver {

namespace {

constexpr int kStatusOk = 200;


} // namespace

void AccountApi::install(ApiRouter& router)
{
    ServerContext& context = router.context();
    router.postPublic("/api/1/client_account_info",
        [&context](const httplib::Request& request, httplib::Response& response, const RequestParams& params) {
            accountInfo(request, response, params, context);
        });
    router.post("/api/2/notifications", [&context](ApiCall& call) { notify(call, context, kPathsMissing); });
    router.post("/api/2/notifications_online", [&context](ApiCall& call) { notify(call, context, kPathOnline); });
}

void AccountApi::accountInfo(const httplib::Request& request, httplib::Response& response,
    const RequestParams& params, ServerContext& context)
{
    AccountStore& accounts = context.accounts;
    const auto username = params.text("username");
    const auto password = params.text("password");
    const auto account = username && password ? accounts.byPassword(*username, *password) : std::nullopt;
    if (!account) {
        reply::unauthorized(response);
        return;
    }
    // The configured address, never the request's Host header: a client keeps
    // using these URLs, and a forged header must not redirect it.
    const QString url = QString::fromStdString(context.publicUrl);
    reply::json(response, kStatusOk,
        QJsonObject {
            {"success", true},
            {"authentication_token", fields::text(accounts.issueToken(*account))},
            {"full_name", fields::text(account->username)},
            {"email", ""},
            {"account_status", "active"},
            {"account_type", "personal"},
            {"current_plan", QString::number(account->quota)},
            {"subscription_start_date", static_cast<qint64>(account->created)},
            {"api_url", url},
            {"qsync_url", url},
            {"qbackupd_url", url},
        });
}

void AccountApi::notify(ApiCall& call, ServerContext& context, const char* kind)
{
    const std::int64_t now = std::time(nullptr);
    for (const std::string& path : call.params.textList("paths")) {
        context.store.db().run("INSERT INTO notifications(account_id, kind, path, created) VALUES(?1, ?2, ?3, ?4)",
            call.space.account().id, kind, path, now);
    }
    reply::success(call.response);
}

} // namespace devserver
