// The whole tray application in this process, from a home without an
// account: it signs in to the stand-in's demo account through its window,
// offers the first backup selection, and the chosen folder is backed up by
// the real backup service on the test bus; disconnecting then leaves the
// sign-in window and nothing of the account.
#include "app/account/QVWelcomeNeo.h"
#include "app/coordinator/QVShareNeoFunctions.h"
#include "app/space/QSNeoSpaceSharedConfig.h"
#include "app/tray/TrayApplication.h"
#include "app/tray/tests/DemoAccountSession.h"
#include "devserver/testsupport/ServerItemState.h"
#include "interfaces/BackupContract.h"
#include "platform/keychain/Keychain.h"
#include "platform/paths/Paths.h"
#include "platform/settings/SettingsDomain.h"
#include "services/backup/tests/ServiceBusReplies.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

namespace {

constexpr int kStepLimitMs = 120000;

// The window's button with this text, in its visible view.
QPushButton* visibleButton(QWidget& window, const QString& text)
{
    for (QPushButton* button : window.findChildren<QPushButton*>()) {
        if (button->text() == text && button->isVisible())
            return button;
    }
    return nullptr;
}

bool windowShows(QVNeoAppDelegateWindows& delegate, QVWelcomeNeo::View view)
{
    QVWelcomeNeo* window = delegate.welcomeScreen();
    return window && window->isVisible() && window->visibleView() == view;
}

TEST(SignInEndToEnd, SignsInThroughTheWindowBacksTheChosenFolderUpAndDisconnects)
{
    if (!DemoAccountSession::keyringInstalled())
        GTEST_SKIP() << "gnome-keyring-daemon is not installed (package gnome-keyring)";
    DemoAccountSession session;
    const QString failure = session.start();
    ASSERT_TRUE(failure.isEmpty()) << qPrintable(failure);
    // A fresh home: the hosts are known, no account is.
    ASSERT_TRUE(session.writeSettings());

    QTemporaryDir folder;
    QFile letter(folder.filePath(QStringLiteral("letter.txt")));
    ASSERT_TRUE(letter.open(QIODevice::WriteOnly));
    letter.write("Dear reader");
    letter.close();

    QVNeoAppDelegateWindows::Dependencies dependencies;
    dependencies.trayAvailable = false;
    dependencies.chooseBackupFolders = [&folder] {
        return std::optional(qMakePair(QStringList{folder.path()}, QStringList{}));
    };
    TrayApplication tray(dependencies);
    QVNeoAppDelegateWindows& delegate = tray.delegate();
    delegate.applicationDidFinishLaunching();

    ASSERT_TRUE(QTest::qWaitFor([&] { return windowShows(delegate, QVWelcomeNeo::Case0); }, kStepLimitMs));
    QVWelcomeNeo& window = *delegate.welcomeScreen();
    window.textUsername()->setText(DemoAccountSession::kUserName);
    window.textPassword()->setText(session.password());
    QPushButton* signIn = visibleButton(window, QStringLiteral("Sign In"));
    ASSERT_NE(signIn, nullptr);
    QTest::mouseClick(signIn, Qt::LeftButton);

    // A new device: the first backup selection is offered.
    ASSERT_TRUE(QTest::qWaitFor([&] { return windowShows(delegate, QVWelcomeNeo::FirstBackup); }, kStepLimitMs));
    QString stored;
    EXPECT_TRUE(platform::Keychain()
                    .readPassword(QVShareNeoFunctions::kKeychainService, DemoAccountSession::kUserName, &stored)
                    .isNull());
    EXPECT_EQ(stored, session.password());
    // The backup service that the signed-in window woke has finished its
    // start-up (as it has while a user reads the selection) before the answer
    // closes it to reread the settings.
    QBackupXPCClient service;
    ASSERT_TRUE(QTest::qWaitFor([&] { return servicebus::statusOf(service) == qbackupstatus::qbackupdStatusIdle; }, kStepLimitMs));
    QPushButton* chooseFolders = visibleButton(*delegate.welcomeScreen(), QStringLiteral("Choose Folders..."));
    ASSERT_NE(chooseFolders, nullptr);
    QTest::mouseClick(chooseFolders, Qt::LeftButton);

    const QString remoteLetter = folder.filePath(QStringLiteral("letter.txt"));
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return devserver::testing::ServerItemState::read(session.server().dataFolder(), remoteLetter).exists; },
        kStepLimitMs))
        << "the chosen folder was not backed up";
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return delegate.coordinator().startOperationLevel() == QVNeoAppDelegate::kLevelDone; }, kStepLimitMs));

    // The file space speaks for the same account, with the sign-in's token.
    const QVariantMap spaceParameters = tray.spaceConfig().parametersWithObjectsAndKeys({});
    EXPECT_FALSE(spaceParameters.value(QStringLiteral("auth_token")).toString().isEmpty());
    EXPECT_FALSE(spaceParameters.contains(QStringLiteral("password")));
    EXPECT_EQ(spaceParameters.value(QStringLiteral("service")), QStringLiteral("qdisk"));

    delegate.disconnectDevice(true);
    EXPECT_TRUE(windowShows(delegate, QVWelcomeNeo::Case0));
    const QVariantMap account =
        platform::SettingsDomain(platform::kQuarnDomain).subDictionary(QVShareNeoFunctions::kAccountInfoKey);
    EXPECT_FALSE(account.contains(QVShareNeoFunctions::kUsernameKey));
    EXPECT_FALSE(account.contains(QVShareNeoFunctions::kTokenKey));
    EXPECT_FALSE(platform::Keychain().exists(QVShareNeoFunctions::kKeychainService, DemoAccountSession::kUserName));
    EXPECT_FALSE(QFileInfo::exists(QDir(platform::paths::applicationSupport()).filePath(QStringLiteral("QBackupD"))));
    tray.close();
}

} // namespace
