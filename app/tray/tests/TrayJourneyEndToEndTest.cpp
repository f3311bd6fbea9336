// The whole tray application in this process, signed in to the stand-in's
// demo account on a device registered before, with the real backup service
// on the test bus and no tray host (the main window is an ordinary window):
// what a user meets after the sign-in, step by step.
#include "app/backup/BackupStatusViewState.h"
#include "app/backup/QVBackupDNeoController.h"
#include "app/coordinator/QVShareNeoFunctions.h"
#include "app/coordinator/QVSharedNeoData.h"
#include "app/tray/TrayApplication.h"
#include "app/menu/MenubarNeoController.h"
#include "app/menu/QVAccountNeoController.h"
#include "app/menu/QVSelectableNeoTextField.h"
#include "app/preferences/QVPreferencesNeoController.h"
#include "app/tray/tests/DemoAccountSession.h"
#include "devserver/testsupport/ServerItemState.h"
#include "platform/keychain/Keychain.h"
#include "services/backup/tests/ServiceBusReplies.h"
#include "interfaces/BackupContract.h"
#include "interfaces/Notifications.h"
#include "platform/bus/DistributedNotificationCenter.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusReply>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <memory>

#include <signal.h>

namespace {

constexpr int kStepLimitMs = 120000;
// A used-size request follows the end of a backup session within its spacing (30 s).
constexpr int kUsedSizeLimitMs = 90000;
// Long enough for a pause sent by a click to reach the service.
constexpr int kNoPauseWatchMs = 4000;
constexpr qint64 kFileBytes = 200000;
constexpr qint64 kSmallQuota = 1000;
constexpr qint64 kDemoQuota = qint64(10) * 1024 * 1024 * 1024;
constexpr int kAnswerPollMs = 50;

const QString kRestoreBusName = QStringLiteral("com.veltranic.QuarnDrive-Vask.QuarnRestore");

QString deviceIdentifier()
{
    QVSharedNeoData data;
    QVShareNeoFunctions::getAndSetHostUUID(data);
    return data.accountInfo().value(QVShareNeoFunctions::kUuidKey).toString();
}

bool writeFile(const QString& path, qint64 bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(QByteArray(int(bytes), 'q')) == bytes;
}

// The signed-in application, its account strip at rest at the last start-up level.
class TrayJourney : public ::testing::Test {
protected:
    // One stand-in service and keyring for the whole journey, as a user has.
    static void SetUpTestSuite()
    {
        if (!DemoAccountSession::keyringInstalled())
            return;
        s_session = new DemoAccountSession;
        s_failure = s_session->start();
    }

    static void TearDownTestSuite()
    {
        platform::Keychain().remove(QVShareNeoFunctions::kKeychainService, DemoAccountSession::kUserName);
        delete s_session;
        s_session = nullptr;
    }

    void SetUp() override
    {
        if (!s_session)
            GTEST_SKIP() << "gnome-keyring-daemon is not installed (package gnome-keyring)";
        ASSERT_TRUE(s_failure.isEmpty()) << qPrintable(s_failure);
        ASSERT_TRUE(stopBackupService());
        ASSERT_TRUE(server().setAccountState(DemoAccountSession::kUserName, {{"quota", kDemoQuota}}));
        const auto registered = server().client().postForm(
            "api/2/qss/register_access_and_update",
            {{"username", DemoAccountSession::kUserName.toStdString()},
             {"password", s_session->password().toStdString()},
             {"uuid", deviceIdentifier().toStdString()}});
        ASSERT_EQ(registered.status, 200) << registered.body;
        // As a sign-in leaves it (a disconnection removes it).
        platform::Keychain keychain;
        if (!keychain.exists(QVShareNeoFunctions::kKeychainService, DemoAccountSession::kUserName)) {
            const platform::Error stored = keychain.create(QVShareNeoFunctions::kKeychainService,
                                                           DemoAccountSession::kUserName, s_session->password());
            ASSERT_TRUE(stored.isNull()) << qPrintable(stored.description());
        }
    }

    void TearDown() override
    {
        if (m_tray)
            m_tray->close();
        m_tray.reset();
        stopBackupService();
    }

    devserver::testing::DevServerProcess& server() { return s_session->server(); }

    // Starts the application with `folders` chosen for the backup and waits for the end of start-up.
    void startWith(const QStringList& folders)
    {
        QVariantMap backupped;
        for (const QString& folder : folders)
            backupped.insert(folder, folder);
        QVariantMap backup{{QStringLiteral("backuppedPaths"), backupped}};
        ASSERT_TRUE(s_session->writeSettings(
            {{QStringLiteral("DebugLog"), true},
             {QVShareNeoFunctions::kAccountInfoKey,
              QVariantMap{{QVShareNeoFunctions::kUsernameKey, DemoAccountSession::kUserName}}}}));
        platform::SettingsDomain(platform::kQuarnDomain).update([&](QVariantMap& domain) {
            QVariantMap settings = domain.value(QStringLiteral("QBackupD")).toMap();
            settings.insert(QStringLiteral("backuppedPaths"), backupped);
            domain.insert(QStringLiteral("QBackupD"), settings);
        });
        QVNeoAppDelegateWindows::Dependencies dependencies;
        dependencies.trayAvailable = false;
        m_tray = std::make_unique<TrayApplication>(dependencies);
        delegate().applicationDidFinishLaunching();
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return delegate().coordinator().startOperationLevel() == QVNeoAppDelegate::kLevelDone; },
            kStepLimitMs));
    }

    QVNeoAppDelegateWindows& delegate() { return m_tray->delegate(); }
    QVAccountNeoController& strip() { return *delegate().accountController(); }
    QString usedText() { return strip().textUsedSpace()->text(); }
    bool servicePaused() { return servicebus::statusOf(m_service) == qbackupstatus::qbackupdStatusPause; }
    bool serviceHeld(const QString& pausedStatus) { return servicebus::statusOf(m_service) == pausedStatus; }
    bool serviceRuns()
    {
        const QString status = servicebus::statusOf(m_service);
        return !status.isEmpty() && status != qbackupstatus::qbackupdStatusPause
               && status != qbackupstatus::qbackupdStatusPauseByScheduler;
    }
    void clickBackupButton(const QString& name)
    {
        auto* button = delegate().backupController()->findChild<QPushButton*>(name);
        ASSERT_NE(button, nullptr) << qPrintable(name);
        button->click();
    }
    static void postSchedulerNotice(const QString& name)
    {
        platform::DistributedNotificationCenter::defaultCenter().postNotification(
            name, sharednotifications::kSchedulerObject);
    }

    static uint backupServicePid()
    {
        const QDBusReply<uint> pid = QDBusConnection::sessionBus().interface()->servicePid(
            QString::fromLatin1(QBackupXPCClient::kBusName));
        return pid.isValid() ? pid.value() : 0;
    }

    // Ends the backup service's process (through this fixture's lasting
    // client: a one-way call from a connection that has gone is refused).
    bool stopBackupService()
    {
        if (backupServicePid() == 0)
            return true;
        m_service.close();
        return QTest::qWaitFor([] { return backupServicePid() == 0; }, kStepLimitMs);
    }

    // The application's polls start the service again at once: a new process.
    bool restartBackupService()
    {
        const uint before = backupServicePid();
        m_service.close();
        return QTest::qWaitFor([before] { return backupServicePid() != before; }, kStepLimitMs);
    }

    bool serverHolds(const QString& path)
    {
        return devserver::testing::ServerItemState::read(server().dataFolder(), path).exists;
    }

    static inline DemoAccountSession* s_session = nullptr;
    static inline QString s_failure;
    QBackupXPCClient m_service;
    std::unique_ptr<TrayApplication> m_tray;
};

TEST_F(TrayJourney, UsedSpaceFollowsTheBackupSessionsAndAFullStorageIsShown)
{
    QTemporaryDir folder;
    ASSERT_TRUE(writeFile(folder.filePath(QStringLiteral("first.bin")), kFileBytes));
    startWith({folder.path()});

    // The quota is shown: the service's "unlimited" flag is false.
    ASSERT_TRUE(QTest::qWaitFor([&] { return usedText().contains(QStringLiteral(" used of ")); }, kStepLimitMs))
        << qPrintable(usedText());
    EXPECT_EQ(strip().statusImageName(), QStringLiteral("green"));
    // Without a tray host the ordinary window's panes follow the service.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return delegate().backupController()->viewState().view == BackupStatusView::BackupCompleted
                   && serverHolds(folder.filePath(QStringLiteral("first.bin")));
        },
        kStepLimitMs))
        << qPrintable(headlineForView(delegate().backupController()->viewState().view));

    // A later session sends more: the strip follows it well before the next
    // scheduled poll. (The service's next start sends the new file with its
    // first pass, whether or not file events reach it.)
    const QString before = usedText();
    ASSERT_TRUE(writeFile(folder.filePath(QStringLiteral("second.bin")), kFileBytes));
    ASSERT_TRUE(restartBackupService());
    ASSERT_TRUE(QTest::qWaitFor([&] { return serverHolds(folder.filePath(QStringLiteral("second.bin"))); },
                                kStepLimitMs));
    EXPECT_TRUE(QTest::qWaitFor([&] { return usedText() != before; }, kUsedSizeLimitMs))
        << "still " << qPrintable(before);

    // Over the quota: after the next session the strip says so in red, and the status icon knows.
    ASSERT_TRUE(server().setAccountState(DemoAccountSession::kUserName, {{"quota", kSmallQuota}}));
    ASSERT_TRUE(restartBackupService());
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return strip().textMaintenance()->text() == QStringLiteral("Storage limit reached"); },
        kUsedSizeLimitMs))
        << qPrintable(usedText());
    EXPECT_EQ(strip().statusImageName(), QStringLiteral("red"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return delegate().menubarController()->spaceLimit(); }, kStepLimitMs));
}

TEST_F(TrayJourney, NothingChosenIsSaidAndTheChoiceOffered)
{
    startWith({});
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return delegate().backupController()->viewState().view == BackupStatusView::NothingSelected; },
        kStepLimitMs))
        << qPrintable(headlineForView(delegate().backupController()->viewState().view));
    auto* choose = delegate().backupController()->findChild<QPushButton*>(QStringLiteral("buttonFirstBackup"));
    ASSERT_NE(choose, nullptr);
    EXPECT_TRUE(choose->isVisibleTo(delegate().backupController()));
    // No green "done" badge for a backup of nothing.
    ASSERT_TRUE(QTest::qWaitFor([&] { return delegate().menubarController()->shownBadge() == StatusBadge::None; },
                                kStepLimitMs));
}

TEST_F(TrayJourney, OpenRestorePausesTheBackupExactlyWhileTheRestoreApplicationRuns)
{
    QTemporaryDir folder;
    startWith({folder.path()});
    ASSERT_TRUE(QTest::qWaitFor([&] { return servicebus::statusOf(m_service) == qbackupstatus::qbackupdStatusBackupCompleted
                                             || servicebus::statusOf(m_service) == qbackupstatus::qbackupdStatusIdle; },
                                kStepLimitMs));

    // Not installed: the user is told so, and the backup goes on.
    QTemporaryDir programs;
    const QByteArray path = qgetenv("PATH");
    qputenv("PATH", QFile::encodeName(programs.path()));
    strip().textOpenRestore()->activate();
    EXPECT_TRUE(delegate().lastNotice().contains(QStringLiteral("not installed"))) << qPrintable(delegate().lastNotice());
    EXPECT_FALSE(QTest::qWaitFor([&] { return servicePaused(); }, kNoPauseWatchMs));

    // A stand-in restore application that takes the restore application's bus name.
    const QString holder = qEnvironmentVariable("QV_BUILD_DIR") + QStringLiteral("/app/tray/tests/qv-bus-name-holder");
    const QString script = QDir(programs.path()).filePath(QStringLiteral("quarndrive-vask-restore"));
    QFile file(script);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("#!/bin/sh\nexec '" + QFile::encodeName(holder) + "' " + kRestoreBusName.toLatin1() + "\n");
    file.close();
    file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    strip().textOpenRestore()->activate();
    qputenv("PATH", path);
    EXPECT_TRUE(QTest::qWaitFor([&] { return servicePaused(); }, kStepLimitMs));
    EXPECT_TRUE(delegate().menubarController()->isRestoreApplicationRunning());

    // The restore application ends: the pause made for it goes with it.
    QDBusConnectionInterface* bus = QDBusConnection::sessionBus().interface();
    ASSERT_TRUE(QTest::qWaitFor([&] { return bus->isServiceRegistered(kRestoreBusName).value(); }, kStepLimitMs));
    const uint pid = bus->servicePid(kRestoreBusName).value();
    ASSERT_GT(pid, 0u);
    ::kill(pid_t(pid), SIGTERM);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !servicePaused(); }, kStepLimitMs));
}

// The user's pause, the scheduler's, the space limit and the cloud's state
// are separate: what the scheduler and the status polls say lifts no pause
// of the user's, and the scheduler's own pause is lifted by its own notices.
TEST_F(TrayJourney, PauseBackupHoldsThroughTheNoticesOfOthers)
{
    QTemporaryDir folder;
    startWith({folder.path()});
    ASSERT_TRUE(QTest::qWaitFor([&] { return serviceRuns(); }, kStepLimitMs));

    postSchedulerNotice(sharednotifications::kCloudStoppedByScheduler);
    EXPECT_TRUE(QTest::qWaitFor([&] { return serviceHeld(qbackupstatus::qbackupdStatusPauseByScheduler); },
                                kStepLimitMs))
        << "the scheduler's pause, not the user's";
    postSchedulerNotice(sharednotifications::kCloudSchedulerOff);
    ASSERT_TRUE(QTest::qWaitFor([&] { return serviceRuns(); }, kStepLimitMs)) << "the schedule switched off";

    clickBackupButton(QStringLiteral("buttonPause"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return servicePaused(); }, kStepLimitMs));
    const QString added = folder.filePath(QStringLiteral("added while paused.bin"));
    ASSERT_TRUE(writeFile(added, kFileBytes));
    platform::DistributedNotificationCenter::defaultCenter().postNotification(
        kQVSpaceLimitStatusChangedNotification, kQVSpaceLimitNotificationObject, {{kQVSpaceLimitKey, false}});
    delegate().updateCloudStatus(true, kCloudOn);
    postSchedulerNotice(sharednotifications::kCloudStartedByScheduler);
    EXPECT_FALSE(QTest::qWaitFor([&] { return !servicePaused() || serverHolds(added); }, kNoPauseWatchMs))
        << "the user's pause held: " << qPrintable(servicebus::statusOf(m_service));

    clickBackupButton(QStringLiteral("buttonResume"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return serverHolds(added); }, kStepLimitMs));
}

// The preferences hold the backup by a hold of their own, and the status
// says so (not that the cloud is unreachable): a pause the user makes while
// they are open, or made before, outlasts them.
TEST_F(TrayJourney, PreferencesHoldTheBackupAndLeaveTheUsersPause)
{
    QTemporaryDir folder;
    startWith({folder.path()});
    ASSERT_TRUE(QTest::qWaitFor([&] { return serviceRuns(); }, kStepLimitMs));
    const auto shownReason = [&] {
        const QVariantMap reply = servicebus::replyOf<QVariantMap>([&](auto reply) { m_service.getBackupStatus(reply); });
        delegate().backupController()->refreshInterface(reply);
        return delegate().backupController()->viewState().pausedReason;
    };

    delegate().openPreferences();
    ASSERT_TRUE(QTest::qWaitFor([&] { return servicePaused(); }, kStepLimitMs));
    EXPECT_EQ(shownReason(), QStringLiteral("The preferences window is open"));
    clickBackupButton(QStringLiteral("buttonPause"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return shownReason().isEmpty(); }, kStepLimitMs)) << "the user's own pause";
    delegate().preferencesController()->reject();
    EXPECT_FALSE(QTest::qWaitFor([&] { return !servicePaused(); }, kNoPauseWatchMs)) << "the user's pause stays";

    ASSERT_TRUE(QTest::qWaitFor([&] { return delegate().preferencesController() == nullptr; }, kStepLimitMs));
    delegate().openPreferences();
    delegate().preferencesController()->reject();
    EXPECT_FALSE(QTest::qWaitFor([&] { return !servicePaused(); }, kNoPauseWatchMs)) << "a pause made before stays";

    clickBackupButton(QStringLiteral("buttonResume"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return serviceRuns(); }, kStepLimitMs));
}

TEST_F(TrayJourney, DisconnectFromTheMenusAsksFirst)
{
    startWith({});
    // The strip's menu offers it (with the help that has no tray menu here).
    QMenu* stripMenu = strip().menuButton()->menu();
    QStringList stripActions;
    for (QAction* action : stripMenu->actions())
        stripActions << action->text();
    EXPECT_TRUE(stripActions.contains(QStringLiteral("Help"))) << qPrintable(stripActions.join(u','));

    QAction* disconnect =
        delegate().menubarController()->trayMenu()->findChild<QAction*>(QStringLiteral("disconnectAction"));
    ASSERT_NE(disconnect, nullptr);

    // The confirmation is a modal question: the answer is given from within its own event loop.
    QTimer answering;
    QString answer;
    bool asked = false;
    answering.setInterval(kAnswerPollMs);
    QObject::connect(&answering, &QTimer::timeout, [&] {
        QMessageBox* alert = delegate().disconnectAlert();
        if (!alert || !alert->isVisible())
            return;
        asked = true;
        for (QAbstractButton* button : alert->buttons())
            if (button->text() == answer)
                button->click();
    });
    answering.start();

    // "Cancel" leaves everything as it was.
    answer = QStringLiteral("Cancel");
    disconnect->trigger();
    ASSERT_TRUE(QTest::qWaitFor([&] { return asked && delegate().disconnectAlert() == nullptr; }, kStepLimitMs));
    EXPECT_EQ(delegate().coordinator().startOperationLevel(), QVNeoAppDelegate::kLevelDone);

    answer = QStringLiteral("Disconnect");
    asked = false;
    disconnect->trigger();
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return delegate().coordinator().startOperationLevel() == QVNeoAppDelegate::kLevelSignIn; }, kStepLimitMs));
    EXPECT_FALSE(platform::Keychain().exists(QVShareNeoFunctions::kKeychainService, DemoAccountSession::kUserName));
}

} // namespace
