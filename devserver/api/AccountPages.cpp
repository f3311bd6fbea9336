#include "devserver/api/AccountPages.h"

#include <QString>

#include <httplib.h>

namespace devserver {

namespace {

constexpr int kStatusOk = 200;

std::string htmlText(const std::string& text)
{
    return QString::fromStdString(text).toHtmlEscaped().toStdString();
}

} // namespace

void AccountPages::install(ApiRouter& router)
{
    const std::pair<const char*, const char*> pages[] = {
        {"/my_account", "Your account"},
        {"/my_account/upgrade", "Upgrade your plan"},
        {"/auth/users/password/new", "Reset your password"},
    };
    for (const auto& [path, title] : pages) {
        router.getPublic(path,
            [&router, title](
                const httplib::Request& request, httplib::Response& response, const RequestParams& params) {
                page(router, request, response, params, title);
            },
            ApiRouter::Scope::Other);
    }
}

void AccountPages::page(ApiRouter& router, const httplib::Request& request, httplib::Response& response,
    const RequestParams& params, const char* title)
{
    const auto account = params.has("auth_token") ? router.authenticate(request, params) : std::nullopt;
    const std::string who = account ? "<p>Signed in as " + htmlText(account->username) + ".</p>" : std::string();
    response.status = kStatusOk;
    response.set_content("<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>" + std::string(title)
            + "</title></head><body><h1>" + title + "</h1>" + who
            + "<p>This is the local stand-in of the account web site.</p></body></html>",
        "text/html; charset=utf-8");
}

} // namespace devserver
