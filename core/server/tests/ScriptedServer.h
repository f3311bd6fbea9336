/*
 * Gives each test a QSSRemoteServer already wired to a scripted transport, a manual clock and a
 * delegate with fixed credentials. A test queues replies built by the success and failure helpers,
 * calls the server, then takes the last request from the transport and decodes its URL or body
 * into a map to compare. The transport and the server's request manager share one clock, so moving
 * it moves time for both.
 */
#pragma once

#include "core/testsupport/QVManualClock.h"
#include "core/net/QVQuarnAPIRequestManager.h"
#include "core/testsupport/QVScriptedTransport.h"
#include "core/server/QSSRemoteServer.h"
#include "core/server/tests/TestParametersDelegate.h"

#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QUrlQuery>

// A remote server whose requests go to a scripted transport on a manual clock: tests see the
// exact wire form of every request and script the replies, with no network and no real pauses.
class ScriptedServerTest : public ::testing::Test {
protected:
    static inline const QUrl kAPIURL = QUrl(QStringLiteral("https://api.example.test:8443/"));
    static inline const QString kUser = QStringLiteral("alice");
    static inline const QString kPassword = QStringLiteral("s3cret-Passw0rd");

    void SetUp() override
    {
        // The transport and clock go in before the test body can send anything, so its requests
        // meet the script.
        server = std::make_shared<QSSRemoteServer>();
        server->networkRequestManager().setTransport(transport);
        server->networkRequestManager().setClock(clock);
        server->setDelegate(parameters);
        server->setAPIURL(kAPIURL);
    }

    // A reply in the service's envelope with the given body keys.
    static QVScriptedReply success(QVariantMap body = {})
    {
        // Replaces a "status" the caller put in the body; the caller's own map is untouched, as
        // body is a copy.
        body.insert(QStringLiteral("status"), QStringLiteral("success"));
        return QVScriptedReply::json(200, QVariantMap {{QStringLiteral("success"), true}, {QStringLiteral("body"), body}});
    }
    static QVScriptedReply failure(quint64 status, const QString& error)
    {
        return QVScriptedReply::json(status, QVariantMap {{QStringLiteral("success"), false},
                                                          {QStringLiteral("body"), QVariantMap {{QStringLiteral("error"), error}}}});
    }

    // At least one request must have been sent, since last() needs a non-empty list.
    QVURLRequest lastRequest() const { return transport->requests().last(); }

public:
    static QVariantMap queryOf(const QVURLRequest& request)
    {
        // A repeated key keeps its last value: "a=1&a=2" gives a = "2".
        QVariantMap map;
        for (const auto& [key, value] : QUrlQuery(request.url).queryItems(QUrl::FullyDecoded))
            map.insert(key, value);
        return map;
    }
    static QVariantMap formOf(const QVURLRequest& request)
    {
        // Latin-1 turns each byte into one character, so percent escapes reach the parser
        // unchanged and are decoded there: "%2F" becomes "/".
        QVariantMap map;
        for (const auto& [key, value] : QUrlQuery(QString::fromLatin1(request.body)).queryItems(QUrl::FullyDecoded))
            map.insert(key, value);
        return map;
    }
    static QVariantMap jsonOf(const QVURLRequest& request)
    {
        // A body that is not a JSON object, an array included, gives an empty map.
        return QJsonDocument::fromJson(request.body).toVariant().toMap();
    }

protected:
    std::shared_ptr<QVManualClock> clock = std::make_shared<QVManualClock>();
    // Must stay below clock: members are initialised in declaration order and this one reads it.
    std::shared_ptr<QVScriptedTransport> transport = std::make_shared<QVScriptedTransport>(clock);
    std::shared_ptr<TestParametersDelegate> parameters = std::make_shared<TestParametersDelegate>(kUser, kPassword);
    std::shared_ptr<QSSRemoteServer> server;
};
