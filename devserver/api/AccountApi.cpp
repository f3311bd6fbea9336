#include "devserver/api/AccountApi.h"

#include "devserver/api/ReplyFields.h"
#include "devserver/server/Reply.h"

#include <httplib.h>

#include <ctime>

namespace devserver {

namespace {

constexpr int kStatusOk = 200;
constexpr double kBytesPerGibibyte = 1024.0 * 1024.0 * 1024.0;

} // namespace

void AccountApi::install(ApiRouter& router)
{
    ServerContext& context = router.context();
    router.postPublic("/api/1/client_account_info",
        [&router](const httplib::Request& request, httplib::Response& response, const RequestParams& params) {
            accountInfo(router, request, response, params);
        });
    router.post("/api/1/used_size_info", [&context](ApiCall& call) { usedSize(call, context); },
        ApiRouter::Locking::Own);
    router.postPublic("/api/2/qss/cloud_status",
        [&context](const httplib::Request&, httplib::Response& response, const RequestParams& params) {
            cloudStatus(response, params, context);
        });
    router.post("/api/2/notifications", [&context](ApiCall& call) { notify(call, context, kPathsMissing); });
    router.post("/api/2/notifications_online", [&context](ApiCall& call) { notify(call, context, kPathOnline); });
}

void AccountApi::accountInfo(ApiRouter& router, const httplib::Request& request, httplib::Response& response,
    const RequestParams& params)
{
    ServerContext& context = router.context();
    // Signing in: a user name and password count before any token the client still holds.
    const auto username = params.text("username");
    const auto password = params.text("password");
    const auto account = username && password && !password->empty()
        ? context.accounts.byPassword(*username, *password)
        : router.authenticate(request, params);
    if (!account) {
        reply::unauthorized(response);
        return;
    }
    if (!account->active) {
        reply::inactive(response);
        return;
    }
    // The configured address, never the request's Host header: a client keeps
    // using these URLs, and a forged header must not redirect it.
    const QString url = QString::fromStdString(context.publicUrl);
    reply::json(response, kStatusOk,
        QJsonObject {
            {"success", true},
            {"authentication_token", fields::text(context.accounts.issueToken(*account))},
            {"full_name", fields::text(account->username)},
            {"email", ""},
            {"account_status", "active"},
            {"account_type", "personal"},
            {"current_plan", QString::number(account->quota)},
            {"subscription_start_date", static_cast<qint64>(account->created)},
            {"unlimited", QJsonObject {{"unlimited", false}, {"unlimited_typology", ""}, {"uuid_number", 0}}},
            {"afp_share_size", static_cast<double>(account->quota) / kBytesPerGibibyte},
            {"api_url", url},
            {"qsync_url", url},
            {"qbackupd_url", url},
        });
}

void AccountApi::usedSize(ApiCall& call, ServerContext& context)
{
    const Account& account = call.space.account();
    const std::int64_t used = account.usedFigure.value_or(context.usage.used(account.id));
    // Everything lives in one file space here: the sync and backup areas are its parts.
    reply::success(call.response,
        QJsonObject {
            {"account_total_size", static_cast<qint64>(account.quota)},
            {"quarnup_used_size", 0},
            {"qspace_used_size", static_cast<qint64>(used)},
            {"qsync_used_size", 0},
            {"tm_used_size", 0},
            {"total_used_size", static_cast<qint64>(used)},
        });
}

void AccountApi::cloudStatus(httplib::Response& response, const RequestParams& params, ServerContext& context)
{
    // The client sends no usable password here. An inactive account is told
    // only to a device registered to it, so the answer reveals nothing of
    // accounts to anyone else.
    const auto account = context.accounts.byName(params.text("username").value_or(std::string()));
    const std::string device = params.text("uuid").value_or(std::string());
    if (account && !account->active && !device.empty() && context.records.isRegistered(account->id, device)) {
        reply::inactive(response);
        return;
    }
    reply::json(response, kStatusOk, QJsonObject {{"success", true}});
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
