// The service program over the test session bus, without a server: started
// by activation on the first call, answering while its start sequence still
// waits for the server, ended by close at once, and started afresh after it.
#include "services/sync/QSyncStatus.h"
#include "services/sync/tests/SyncServiceBus.h"

#include "platform/paths/Paths.h"
#include "platform/settings/SettingsDomain.h"

#include <QDBusInterface>
#include <QDBusReply>
#include <QTemporaryDir>

using namespace syncbus;

namespace {

QVariantMap syncSettings() { return platform::SettingsDomain(platform::kQuarnDomain).subDictionary("QSyncVaskD"); }

} // namespace

TEST(QSyncServiceBus, ActivatedByTheFirstCallAnsweringWhileItStartsAndEndedByClose)
{
    ASSERT_TRUE(QDBusConnection::sessionBus().isConnected()) << "the test needs a session bus";
    ASSERT_FALSE(serviceRuns());
    // No server answers: the start sequence keeps waiting for the remote tree.
    platform::SettingsDomain(platform::kQuarnDomain).update([](QVariantMap& d) {
        d.insert("VaskAPIURL", "https://127.0.0.1:9");
        d.insert("QuarnVask Account Info", QVariantMap{{"Quarn Token", "t"}, {"Quarn Username", "u"}});
    });
    QSyncXPCClient client;

    const QString uploading = client.uploadingDir();
    ASSERT_TRUE(serviceRuns());
    EXPECT_EQ(uploading, platform::paths::applicationSupport() + "/QuarnSync Vask/QuarnSpaceUploading");
    EXPECT_EQ(replyOf<QString>([&](auto reply) { client.cacheDirWithReply(reply); }),
              platform::paths::applicationSupport() + "/QuarnSync Vask/QuarnSpaceCache");
    const QString status = menuBarStatus(client);
    EXPECT_TRUE(status == qsyncstatus::syncStatusBootStrapping || status == qsyncstatus::syncStatusRetrivingRemoteSnapshot)
        << qPrintable(status);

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
    client.removeSyncPath("/Docs");
    ASSERT_TRUE(closeAndWait(client));
}

TEST(QSyncServiceBus, AnswersIntrospectionWithEveryMethod)
{
    QDBusInterface introspectable(serviceName(), "/com/veltranic/QuarnDrive_Vask/qsync",
                                  "org.freedesktop.DBus.Introspectable");
    const QDBusReply<QString> xml = introspectable.call("Introspect");
    ASSERT_TRUE(xml.isValid()) << qPrintable(xml.error().message());
    for (const char* method : {"syncPath", "addSyncPath", "getSyncStatusforMenuBar", "moveLocalFile"})
        EXPECT_TRUE(xml.value().contains(QStringLiteral("<method name=\"%1\"").arg(QLatin1String(method)))) << method;
    QSyncXPCClient client;
    ASSERT_TRUE(closeAndWait(client));
}
