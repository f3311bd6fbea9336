// The service program, started by the test bus with no account against a real
// devserver: its start-up cannot load the remote snapshot (every request is
// refused) and keeps trying. A close, at any point of that, ends the process.
#include "interfaces/QBackupServiceName.h"
#include "interfaces/QBackupXPCClient.h"
#include "services/backup/tests/DevServerServiceTest.h"
#include "services/backup/tests/ServiceBusReplies.h"

#include "platform/bus/tests/EventLoopWait.h"
#include "platform/paths/Paths.h"

#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>
#include <QTemporaryDir>

#include <algorithm>
#include <cerrno>
#include <chrono>

#include <signal.h>

namespace {

using servicebus::serviceRuns;

const QString kBackupSettingsKey = QStringLiteral("QBackupD");
const QString kAccountInfoKey = QStringLiteral("QuarnVask Account Info");
// Upper bounds only, for a machine busy with other test programs: each wait
// ends as soon as the service gets there. A process that misses its end waits
// for a server job an hour or more.
constexpr auto kStartUpLimit = std::chrono::seconds(90);
constexpr auto kExitLimit = std::chrono::seconds(120);

// When the close comes: as soon as the bus has started the service, or once
// the start-up is asking for the snapshot job's state again and again.
struct CloseMoment {
    const char* name;
    const char* awaitedServerPath; // nullptr: nothing is awaited
};
const CloseMoment kCloseMoments[] = {{"RightAfterTheStart", nullptr},
                                     {"WhileTheJobStateIsAskedAgain", "/api/2/qss/job_status"}};

// Ended and gone, or ended and not yet collected by the bus that started it.
bool processEnded(pid_t pid)
{
    if (::kill(pid, 0) != 0)
        return errno == ESRCH;
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return true;
    const QByteArray line = stat.readAll();
    const qsizetype nameEnd = line.lastIndexOf(')');
    return nameEnd >= 0 && line.mid(nameEnd + 2, 1) == "Z";
}

class BackupServiceClose : public DevServerServiceTest<CloseMoment> {
protected:
    void SetUp() override
    {
        DevServerServiceTest::SetUp();
        if (HasFatalFailure())
            return;
        ASSERT_TRUE(s_server->resetHooks());
        writeSettingsWithoutAccount();
        setServiceFolderAside();
    }

    void TearDown() override
    {
        // A copy that missed its end would hold the bus name for every later test.
        if (m_pid > 0 && !processEnded(m_pid))
            ::kill(m_pid, SIGKILL);
        platform::testing::waitUntil([] { return !serviceRuns(); }, kExitLimit);
        putServiceFolderBack();
        DevServerServiceTest::TearDown();
    }

    // A first start: no remote snapshot cached by earlier tests, which the
    // service would take instead of asking the server.
    void setServiceFolderAside()
    {
        ASSERT_TRUE(m_aside.isValid());
        m_movedAside = QDir().rename(serviceFolder(), asidePath());
        ASSERT_TRUE(m_movedAside || !QFileInfo::exists(serviceFolder()));
    }

    void putServiceFolderBack()
    {
        QDir(serviceFolder()).removeRecursively();
        if (m_movedAside) {
            EXPECT_TRUE(QDir().rename(asidePath(), serviceFolder()));
        }
    }

    static QString serviceFolder() { return platform::paths::applicationSupport() + QStringLiteral("/QBackupD"); }
    QString asidePath() const { return m_aside.filePath(QStringLiteral("QBackupD")); }

    // The server and a folder to back up are known, the account is not: no
    // user name, no token, no password.
    void writeSettingsWithoutAccount()
    {
        const QString url = s_server->baseUrl().toString();
        platform::Error error;
        const bool written = m_domain.update(
            [&](QVariantMap& domain) {
                domain.insert(QStringLiteral("VaskAPIURL"), url);
                domain.remove(kAccountInfoKey);
                QVariantMap backup = domain.value(kBackupSettingsKey).toMap();
                backup.insert(QStringLiteral("qBackupDUrl"), url);
                backup.insert(QStringLiteral("backuppedPaths"), QVariantMap{{m_folder.path(), m_folder.path()}});
                domain.insert(kBackupSettingsKey, backup);
            },
            &error);
        ASSERT_TRUE(written) << qPrintable(error.description());
    }

    // The server has been asked for the path since its hooks were last reset.
    static bool serverAskedFor(const QString& path)
    {
        const QJsonArray requests =
            s_server->admin(QStringLiteral("requests"), {}, false).json().value(QStringLiteral("requests")).toArray();
        return std::any_of(requests.begin(), requests.end(), [&](const QJsonValue& request) {
            return request.toObject().value(QStringLiteral("path")).toString() == path;
        });
    }

    QBackupXPCClient m_client;
    QTemporaryDir m_aside;
    bool m_movedAside = false;
    pid_t m_pid = 0;
};

} // namespace

TEST_P(BackupServiceClose, ACloseDuringTheStartUpEndsTheProcess)
{
    const auto started = QDBusConnection::sessionBus().interface()->startService(kQBackupServiceName);
    ASSERT_TRUE(started.isValid()) << qPrintable(started.error().message());
    m_pid = pid_t(QDBusConnection::sessionBus().interface()->servicePid(kQBackupServiceName).value());
    ASSERT_GT(m_pid, 0);
    if (const char* path = GetParam().awaitedServerPath) {
        ASSERT_TRUE(
            platform::testing::waitUntil([path] { return serverAskedFor(QString::fromUtf8(path)); }, kStartUpLimit));
    }

    m_client.close();

    EXPECT_TRUE(platform::testing::waitUntil([this] { return processEnded(m_pid); }, kExitLimit));
    EXPECT_FALSE(serviceRuns());
}

INSTANTIATE_TEST_SUITE_P(Moments, BackupServiceClose, ::testing::ValuesIn(kCloseMoments),
                         [](const auto& info) { return std::string(info.param.name); });
