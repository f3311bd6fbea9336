// A server task that adds a home folder to the backup, carried out by the
// tray application's task executor through the real backup service against
// a real devserver: the folder goes up, its secret stores never do.
#include "app/account/QVRemoteTaskExecutor.h"
#include "app/backup/tests/BackupServiceSession.h"
#include "app/tray/TrayRemoteTaskServices.h"
#include "services/backup/tests/ServiceBusReplies.h"

#include "devserver/testsupport/ServerItemState.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTest>

namespace {

constexpr int kPassLimitMs = 90000;
constexpr int kCloseLimitMs = 20000;
constexpr std::chrono::milliseconds kStatusLimit{5000};
const QString kBackupCompleted = QStringLiteral("qbackupdStatusBackupCompleted");

class RemoteInclusionEndToEnd : public BackupServiceSession {
protected:
    QString deviceName() const override { return QStringLiteral("remote-inclusion-computer"); }

    // The test's folder stands for the home folder.
    QString home(const QString& relative) const { return m_folder.filePath(relative); }
    void write(const QString& relative) const
    {
        ASSERT_TRUE(QDir().mkpath(QFileInfo(home(relative)).path()));
        QFile file(home(relative));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("contents of " + relative.toUtf8());
    }
    bool onServer(const QString& relative) const
    {
        return devserver::testing::ServerItemState::read(s_server->dataFolder(), home(relative)).exists;
    }
};

TEST_F(RemoteInclusionEndToEnd, AHomeAddedByTheServerGoesUpWithoutItsSecretStores)
{
    const QStringList kept{QStringLiteral("Documents/letter.txt"), QStringLiteral("notes.txt")};
    const QStringList secrets{
        QStringLiteral(".ssh/id_rsa"),
        QStringLiteral(".gnupg/private-keys-v1.d/key.key"),
        QStringLiteral(".local/share/keyrings/login.keyring"),
        QStringLiteral(".local/share/kwalletd/kdewallet.kwl"),
        QStringLiteral(".local/share/QuarnDrive Vask/hostuuid"),
        QStringLiteral(".config/com.veltranic.QuarnDrive-Vask.plist"),
    };
    for (const QString& file : kept + secrets)
        write(file);

    // Running before the task, so that its close is seen to end it.
    ASSERT_TRUE(m_service->preliminiaryTaskIsDone());
    TrayRemoteTaskServices services(m_service, {}, kStatusLimit);
    QVRemoteTaskExecutor::Context context;
    context.services = &services;
    context.home = m_folder.path();
    context.applicationSupport = home(QStringLiteral(".local/share"));
    context.preferences = home(QStringLiteral(".config"));
    QVRemoteTaskExecutor executor(context);
    executor.executeRemoteTask({{QVRemoteTaskExecutor::kTaskNameKey, QVRemoteTaskExecutor::KTaskUpdateQbackupdInclusionList},
                                {QVRemoteTaskExecutor::kTaskArgsKey, QStringLiteral("~")}});

    // The task closes the service; the next call starts it with what the task stored.
    ASSERT_TRUE(QTest::qWaitFor([] { return !servicebus::serviceRuns(); }, kCloseLimitMs));
    EXPECT_TRUE(m_service->preliminiaryTaskIsDone());
    ASSERT_TRUE(QTest::qWaitFor([this] { return servicebus::statusOf(*m_service) == kBackupCompleted; }, kPassLimitMs));
    for (const QString& file : kept)
        EXPECT_TRUE(onServer(file)) << qPrintable(file);
    for (const QString& file : secrets)
        EXPECT_FALSE(onServer(file)) << qPrintable(file);
}

} // namespace
