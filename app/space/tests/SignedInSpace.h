#pragma once
// A stand-in account signed in for the real sync service on the test bus:
// the settings the service reads, the stand-in's CA passed to the activated
// service, an empty service cache, and the client, shared settings and
// performer that the file-space windows are built on. Each test ends the
// service, so the next one starts from nothing.
#include "app/space/QSNeoOperationPerformer.h"
#include "app/space/QSNeoSpaceSharedConfig.h"
#include "app/space/QSyncClient.h"

#include "services/sync/tests/ServiceSignIn.h"
#include "services/sync/tests/SyncServiceBus.h"

#include "devserver/testsupport/SuiteServer.h"
#include "platform/paths/Paths.h"
#include "platform/settings/SettingsDomain.h"
#include "platform/testsupport/SavedSettingsDomain.h"
#include "platform/testsupport/ServiceBusPolling.h"

#include <gtest/gtest.h>

#include <QDir>

#include <functional>
#include <memory>
#include <optional>

class SignedInSpace : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        devserver::testing::DevServerProcess::Options options;
        options.nextRequestDelaySeconds = 1;
        s_server.start(options);
    }
    static void TearDownTestSuite()
    {
        platform::testing::passToActivatedServices(kExtraCAFileVariable, QString());
        s_server.stop();
    }

    // Signs `computer` in and makes the client; alerts the performer would
    // show go to `alert`.
    void signIn(const QString& computer, std::function<void(const QString&)> alert)
    {
        ASSERT_TRUE(s_server.error().isEmpty()) << qPrintable(s_server.error());
        ASSERT_TRUE(syncbus::serviceIsGone());
        m_savedDomain.save();
        const QString url = s_server->baseUrl().toString();
        m_token = signInForTheServices(*s_server, m_domain, computer, [&](QVariantMap& settings) {
            settings.insert("QSyncVaskD", QVariantMap{{"qSyncVaskDUrl", url}});
        });
        ASSERT_FALSE(m_token.isEmpty());
        QDir(serviceCache()).removeRecursively();
        ASSERT_TRUE(platform::testing::passToActivatedServices(kExtraCAFileVariable, s_server->caFile()));

        m_client = std::make_unique<QSyncClient>();
        m_config = std::make_unique<QSNeoSpaceSharedConfig>([this] { return m_client->cacheDir(); }, [this, computer] {
            return QVariantMap{{"auth_token", m_token}, {"secret", "3f9a2c7e5b1d4086a9e2c4f7b0d13e58"},
                               {"username", s_server->userName()}, {"uuid", computer}};
        });
        QSNeoOperationPerformer::Dependencies dependencies = QSNeoOperationPerformer::desktopDependencies();
        dependencies.showAlert = std::move(alert);
        m_performer = std::make_unique<QSNeoOperationPerformer>(*m_client, *m_config, dependencies);
    }

    // Drops the client, ends the service and puts the settings back.
    void signOut()
    {
        m_performer.reset();
        m_client.reset();
        QSyncXPCClient bus;
        syncbus::endService(bus);
        QDir(serviceCache()).removeRecursively();
        m_savedDomain.restore();
    }

    devserver::testing::HttpClient server() const
    {
        auto client = s_server->client();
        client.addHeader("Authorization: Bearer " + m_token.toStdString());
        return client;
    }

    std::optional<QByteArray> serverContents(const QString& remotePath) const
    {
        const auto reply = server().get("api/2/qss/download",
                                        devserver::testing::HttpParams{{"filepath", remotePath.toStdString()}});
        return reply.status == 200 ? std::optional<QByteArray>(QByteArray::fromStdString(reply.body)) : std::nullopt;
    }

    void upload(const QString& remotePath, const QByteArray& contents) const
    {
        const auto reply = server().postBytes("api/2/qss/upload_chunk",
            {{"filepath", remotePath.toStdString()}, {"offset", "0"}, {"eof", "true"}, {"mtime", "1600000000"}},
            contents.toStdString());
        ASSERT_EQ(reply.status, 200) << reply.body;
    }

    static inline devserver::testing::SuiteServer s_server;
    platform::SettingsDomain m_domain{platform::kQuarnDomain};
    platform::testing::SavedSettingsDomain m_savedDomain{m_domain};
    QString m_token;
    std::unique_ptr<QSyncClient> m_client;
    std::unique_ptr<QSNeoSpaceSharedConfig> m_config;
    std::unique_ptr<QSNeoOperationPerformer> m_performer;

private:
    static QString serviceCache() { return platform::paths::applicationSupport() + "/QuarnSync Vask"; }
    static inline const QString kExtraCAFileVariable = QStringLiteral("QV_EXTRA_CA_FILE");
};
