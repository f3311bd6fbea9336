#pragma once

#include "devserver/server/ApiRouter.h"

namespace devserver {

// The account calls: the token request "api/1/client_account_info" (user name
// and password in, "authentication_token" out, at the top level of the reply)
// and the missing-path reports "api/2/notifications" and
// "api/2/notifications_online", which the server keeps for tests to read.
class AccountApi {
public:
    static constexpr const char* kPathsMissing = "not_found";
    static constexpr const char* kPathOnline = "online";

    static void install(ApiRouter& router);

private:
    static void accountInfo(const httplib::Request& request, httplib::Response& response,
        const RequestParams& params, ServerContext& context);
    static void notify(ApiCall& call, ServerContext& context, const char* kind);
};

} // namespace devserver
