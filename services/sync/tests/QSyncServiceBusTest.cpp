// The service program over the test session bus, without a server: started
// by activation on the first call, answering while its start sequence still
// waits for the server, ended by close at once, and started afresh after it.
#include "interfaces/SyncContract.h"
#include "services/sync/tests/SyncServiceBus.h"

#include "platform/paths/Paths.h"
#include "platform/settings/SettingsDomain.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDir>
#include <QFile>
#include <QDBusReply>
#include <QTemporaryDir>

using namespace syncbus;

namespace {

QVariantMap syncSettings() { return platform::SettingsDomain(platform::kQuarnDomain).subDictionary("QSyncVaskD"); }

// The shared settings and the service's folder as a first start finds them, and
// as they were again afterwards: the other services' tests share the home.
class QSyncServiceBus : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(QDBusConnection::sessionBus().isConnected()) << "the test needs a session bus";
        ASSERT_TRUE(serviceIsGone()) << "a service left by an earlier test does not end";
        m_existed = m_domain.exists();
        m_saved = m_domain.dictionary();
        QDir(platform::paths::applicationSupport() + "/QuarnSync Vask").removeRecursively();
    }
    void TearDown() override
    {
        endService(m_client);
        if (m_existed)
            m_domain.update([this](QVariantMap& domain) { domain = m_saved; });
        else
            QFile::remove(m_domain.filePath());
    }

    platform::SettingsDomain m_domain{platform::kQuarnDomain};
    bool m_existed = false;
    QVariantMap m_saved;
    QSyncXPCClient m_client;
};

} // namespace

TEST_F(QSyncServiceBus, ActivatedByTheFirstCallAnsweringWhileItStartsAndEndedByClose)
{
    // No server answers: the start sequence keeps waiting for the remote tree.
    m_domain.update([](QVariantMap& d) {
        d.insert("VaskAPIURL", "https://127.0.0.1:9");
        d.insert("QuarnVask Account Info", QVariantMap{{"Quarn Token", "t"}, {"Quarn Username", "u"}});
        d.remove("QSyncVaskD");
    });
    QSyncXPCClient& client = m_client;

    const QString uploading = client.uploadingDir();
    ASSERT_TRUE(serviceRuns());
    EXPECT_EQ(uploading, platform::paths::applicationSupport() + "/QuarnSync Vask/QuarnSpaceUploading");
    EXPECT_EQ(replyOf<QString>([&](auto reply) { client.cacheDirWithReply(reply); }),
              platform::paths::applicationSupport() + "/QuarnSync Vask/QuarnSpaceCache");
    const QStringList starting{qsyncstatus::syncStatusBootStrapping, qsyncstatus::syncStatusLoadingRemoteSnapshot,
                               qsyncstatus::syncStatusRetrivingRemoteSnapshot};
    EXPECT_TRUE(starting.contains(menuBarStatus(client))) << qPrintable(menuBarStatus(client));

    QTemporaryDir folder;
    client.addSyncPath("/Docs", folder.path());
    EXPECT_EQ(replyOf<QVariantMap>([&](auto reply) { client.allPathsInSync(reply); }),
              (QVariantMap{{"/Docs", folder.path()}}));
    EXPECT_FALSE(syncSettings().value("closedOk").toBool());

    const uint firstPid = servicePid();
    ASSERT_TRUE(closeAndWait(client));
    EXPECT_TRUE(syncSettings().value("closedOk").toBool());

    // The next call starts a new process, which finds the folder it was given.
    EXPECT_EQ(replyOf<QVariantMap>([&](auto reply) { client.allPathsInSync(reply); }).value("/Docs").toString(),
              folder.path());
    EXPECT_NE(servicePid(), firstPid);
}

TEST_F(QSyncServiceBus, AnswersIntrospectionWithEveryMethod)
{
    ASSERT_FALSE(m_client.uploadingDir().isEmpty());
    // A plain call: a QDBusInterface would build (and QtDBus keep for good) a meta-object of its own.
    const QDBusMessage introspect = QDBusMessage::createMethodCall(
        serviceName(), "/com/veltranic/QuarnDrive_Vask/qsync", "org.freedesktop.DBus.Introspectable", "Introspect");
    const QDBusReply<QString> xml = QDBusConnection::sessionBus().call(introspect);
    ASSERT_TRUE(xml.isValid()) << qPrintable(xml.error().message());
    for (const char* method : {"syncPath", "addSyncPath", "getSyncStatusforMenuBar", "moveLocalFile"})
        EXPECT_TRUE(xml.value().contains(QStringLiteral("<method name=\"%1\"").arg(QLatin1String(method)))) << method;
}
