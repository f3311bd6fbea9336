#pragma once

#include "devserver/server/ApiRouter.h"

namespace devserver {

// The account web site's pages that the tray application opens in a browser:
// "my_account", "my_account/upgrade" (both with "auth_token") and
// "auth/users/password/new". A small HTML page each, enough for a demo.
class AccountPages {
public:
    static void install(ApiRouter& router);

private:
    static void page(ApiRouter& router, const httplib::Request& request, httplib::Response& response,
        const RequestParams& params, const char* title);
};

} // namespace devserver
