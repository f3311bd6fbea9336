#pragma once

#include "devserver/server/ApiRouter.h"

namespace devserver {

// The account calls: sign-in and account information
// "api/1/client_account_info" (user name and password, or a token, in; the
// account's fields, a new token and the service addresses out, at the top
// level of the reply), the space figures "api/1/used_size_info", the status
// host's "api/2/qss/cloud_status" (its status code is the answer), and the
// missing-path reports "api/2/notifications" and "api/2/notifications_online",
// which the server keeps for tests to read.
class AccountApi {
public:
    static constexpr const char* kPathsMissing = "not_found";
    static constexpr const char* kPathOnline = "online";

    static void install(ApiRouter& router);

private:
    static void accountInfo(ApiRouter& router, const httplib::Request& request, httplib::Response& response,
        const RequestParams& params);
    static void usedSize(ApiCall& call, ServerContext& context);
    static void cloudStatus(httplib::Response& response, const RequestParams& params, ServerContext& context);
    static void notify(ApiCall& call, ServerContext& context, const char* kind);
};

} // namespace devserver
