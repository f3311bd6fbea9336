#pragma once

#include "devserver/testsupport/DevServerProcess.h"
#include "platform/settings/SettingsDomain.h"

#include <QString>
#include <QVariantMap>

#include <functional>

// Signs the stand-in's account in the way the services read it: the server's
// address and the account's token under `computer` in the settings domain,
// then `more` for what else a test keeps there (the sync service's settings).
// Returns the token; empty when the sign-in or the write failed.
inline QString signInForTheServices(const devserver::testing::DevServerProcess& server, platform::SettingsDomain& domain,
                                    const QString& computer, const std::function<void(QVariantMap&)>& more = {})
{
    const auto reply = server.client().postForm(
        "api/1/client_account_info",
        {{"username", server.userName().toStdString()}, {"password", server.password().toStdString()}});
    if (reply.status != 200)
        return {};
    const QString token = reply.json().value("authentication_token").toString();
    const bool written = domain.update([&](QVariantMap& settings) {
        settings.insert("VaskAPIURL", server.baseUrl().toString());
        settings.insert("QuarnVask Account Info", QVariantMap{{"Quarn Token", token},
                                                              {"Quarn Username", server.userName()},
                                                              {"uuid", computer}});
        if (more)
            more(settings);
    });
    return written ? token : QString();
}
