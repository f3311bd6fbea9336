// Disconnecting this device, fully or for a new sign-in only, in a temporary
// home: what is gone afterwards and what stays.
#include "app/account/QVWelcomeNeo.h"
#include "app/coordinator/RunningApplications.h"
#include "app/menu/MenubarNeoController.h"
#include "app/tray/QVNeoAppDelegateWindows.h"
#include "interfaces/QBackupXPCClient.h"
#include "platform/paths/Paths.h"
#include "platform/settings/SettingsDomain.h"
#include "platform/testsupport/TemporaryHome.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>

#include <functional>
#include <memory>

namespace {

const QString kAccountInfoKey = QStringLiteral("QuarnVask Account Info");

// A signed-in, configured installation in a temporary home, with files and settings for a
// disconnection to remove or keep. The constructor writes the account before it builds the
// delegate, and creates the files last.
struct DisconnectFixture {
    DisconnectFixture()
    {
        // The account goes both into the shared data object and into the stored settings, since
        // the tests check the two separately afterwards.
        const QVariantMap account{{"Quarn Username", "demo"}, {"Quarn Token", "tok"}, {"uuid", "DEVICE-1"}};
        data.setAccountInfo(account);
        platform::SettingsDomain domain(platform::kQuarnDomain);
        domain.setValue(kAccountInfoKey, account);
        domain.setValue(QStringLiteral("QBackupD"), QVariantMap{{"backuppedPaths", QVariantMap{{"/a", "/a"}}}});
        QVNeoAppDelegateWindows::Dependencies deps;
        // No test here claims this bus name, so the delegate's calls to the backup service reach
        // nobody.
        deps.backupClient = std::make_shared<QBackupXPCClient>(
            QStringLiteral("com.veltranic.QuarnDrive-Vask.test-nobody"), std::chrono::milliseconds(500));
        deps.data = &data;
        deps.watchNetwork = false;
        // Only records the account name, so the tests can check what would be removed without
        // touching a keychain.
        deps.removeKeychainItem = [this](const QString& account) { removedKeychainItems << account; };
        delegate = std::make_unique<QVNeoAppDelegateWindows>(deps);
        // A configured installation: what the start-up did before is done.
        delegate->coordinator().loadConfiguration();
        // Starting from the done level makes the later check for the sign-in level meaningful: the
        // disconnection itself has to move it back.
        delegate->coordinator().setStartOperationLevel(QVNeoAppDelegate::kLevelDone);
        const QString support = data.applicationSupportPath();
        const QString data_ = platform::paths::applicationSupport();
        // A full disconnection must remove the first four files; the last two, another
        // application's data and the user's own document, must survive it.
        for (const QString& file : {support + "/vaskScheduleConfig.plist", support + "/cache/db/x.sqlite",
                                    data_ + "/QuarnSync Vask/snap", data_ + "/QBackupD/versions.db",
                                    data_ + "/OtherApp/keep", home.filePath("Documents/keep.txt")})
            touch(file);

    }

    // ASSERT_TRUE returns from the enclosing function, which works only where that returns void. A
    // constructor cannot use it directly, hence this helper.
    static void touch(const QString& path)
    {
        QDir().mkpath(QFileInfo(path).path());
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }

    // Reads through a new settings object, so the result is what was stored and not what the
    // shared data object holds in memory.
    QVariantMap storedAccount() const
    {
        return platform::SettingsDomain(platform::kQuarnDomain).value(kAccountInfoKey).toMap();
    }

    // Members are destroyed in reverse order: the delegate goes first, while the data it points
    // to, the list its callback fills and the temporary home still exist.
    platform::testing::TemporaryHome home;
    QVSharedNeoData data;
    QStringList removedKeychainItems;
    std::unique_ptr<QVNeoAppDelegateWindows> delegate;
};

// A failed ASSERT_NE leaves only this helper, which keeps the line after it from using a null
// pointer; the calling test goes on.
void expectSignInForm(DisconnectFixture& f)
{
    EXPECT_EQ(f.delegate->coordinator().startOperationLevel(), QVNeoAppDelegate::kLevelSignIn);
    ASSERT_NE(f.delegate->welcomeScreen(), nullptr);
    EXPECT_EQ(f.delegate->welcomeScreen()->visibleView(), std::optional(QVWelcomeNeo::Case0));
}

TEST(DisconnectTest, FullDisconnectionRemovesWhatTheApplicationStoredAndNothingElse)
{
    DisconnectFixture f;
    f.delegate->disconnectDevice(true);
    expectSignInForm(f);
    EXPECT_EQ(f.removedKeychainItems, QStringList{"demo"});
    // A missing key also reads as an empty string, so the user name may be either blank or gone.
    // The token below must be gone altogether.
    EXPECT_TRUE(f.storedAccount().value("Quarn Username").toString().isEmpty());
    EXPECT_FALSE(f.storedAccount().contains("Quarn Token"));
    // Passes when the QBackupD entry is gone, and also when it is still there without its list of
    // paths.
    EXPECT_FALSE(platform::SettingsDomain(platform::kQuarnDomain).dictionary().contains("QBackupD") &&
                 platform::SettingsDomain(platform::kQuarnDomain).subDictionary("QBackupD").contains("backuppedPaths"));
    const QString support = f.data.applicationSupportPath();
    const QString data = platform::paths::applicationSupport();
    // The cache, snapshot and database directories themselves must be gone, not only the files the
    // fixture put in them.
    for (const QString& gone : {support + "/vaskScheduleConfig.plist", support + "/cache", data + "/QuarnSync Vask",
                                data + "/QBackupD"})
        EXPECT_FALSE(QFileInfo::exists(gone)) << qPrintable(gone);
    for (const QString& kept : {data + "/OtherApp/keep", f.home.filePath("Documents/keep.txt")})
        EXPECT_TRUE(QFileInfo::exists(kept)) << qPrintable(kept);
    // The device keeps its identifier for the next sign-in.
    EXPECT_EQ(f.data.accountInfo().value("uuid").toString().isEmpty(), false);
}

TEST(DisconnectTest, ReauthenticateOnlyForgetsTheCredentialsAndKeepsTheRest)
{
    DisconnectFixture f;
    f.delegate->disconnectDevice(false);
    expectSignInForm(f);
    // The keychain item goes in this mode as well; the difference from the full disconnection is
    // that the user name, the backup paths and the files stay.
    EXPECT_EQ(f.removedKeychainItems, QStringList{"demo"});
    EXPECT_EQ(f.storedAccount().value("Quarn Username").toString(), "demo");
    EXPECT_FALSE(f.storedAccount().contains("Quarn Token"));
    EXPECT_FALSE(f.data.accountInfo().contains("Quarn Token"));
    EXPECT_TRUE(platform::SettingsDomain(platform::kQuarnDomain).subDictionary("QBackupD").contains("backuppedPaths"));
    const QString support = f.data.applicationSupportPath();
    const QString data = platform::paths::applicationSupport();
    for (const QString& kept : {support + "/vaskScheduleConfig.plist", support + "/cache/db/x.sqlite",
                                data + "/QuarnSync Vask/snap", data + "/QBackupD/versions.db"})
        EXPECT_TRUE(QFileInfo::exists(kept)) << qPrintable(kept);
}

// One of the system's other applications, holding its bus name until it ends.
class OtherApplication {
public:
    // Returns once the helper has printed its "holding" line, which it does only after it got the
    // bus name. When the name is taken the helper exits instead, the loop ends and holding() is
    // false.
    explicit OtherApplication(const QString& busName)
    {
        m_process.start(qEnvironmentVariable("QV_BUILD_DIR") + "/app/tray/tests/qv-bus-name-holder", {busName});
        m_process.waitForStarted();
        while (m_process.state() == QProcess::Running && !m_output.contains("holding"))
            if (m_process.waitForReadyRead(kWaitMs))
                m_output += m_process.readAll();
    }
    ~OtherApplication()
    {
        m_process.kill();
        m_process.waitForFinished(kWaitMs);
    }
    // The output stays readable after the process has died, so the running state is checked too.
    bool holding() const { return m_output.contains("holding") && m_process.state() == QProcess::Running; }
    bool ends() { return m_process.waitForFinished(kWaitMs); }

private:
    static constexpr int kWaitMs = 30000;
    QProcess m_process;
    QByteArray m_output;
};

const QString kRestoreApplication = MenubarNeoController::kRestoreApplicationBusName;
const QString kSpaceApplication = RunningApplications::kSpaceApplicationBusName;

TEST(DisconnectTest, FullDisconnectionAndQuitEndTheRestoreAndSpaceApplications)
{
    const std::function<void(QVNeoAppDelegateWindows&)> ways[] = {
        [](QVNeoAppDelegateWindows& delegate) { delegate.disconnectDevice(true); },
        [](QVNeoAppDelegateWindows& delegate) { delegate.quitProcedure(); },
    };
    for (const auto& leave : ways) {
        // Each way of leaving gets its own fixture and helpers. A helper still running at the end
        // of a round is killed by its destructor, which frees the bus name for the next round.
        DisconnectFixture f;
        OtherApplication restore(kRestoreApplication);
        OtherApplication space(kSpaceApplication);
        ASSERT_TRUE(restore.holding() && space.holding());
        leave(*f.delegate);
        EXPECT_TRUE(restore.ends());
        EXPECT_TRUE(space.ends());
    }
}

TEST(DisconnectTest, OnlyRunningApplicationsAreEndedUpToTheLimit)
{
    OtherApplication restore(kRestoreApplication);
    OtherApplication space(kSpaceApplication);
    ASSERT_TRUE(restore.holding() && space.holding());
    const QStringList names{QStringLiteral("com.veltranic.QuarnDrive-Vask.test-nobody"), kRestoreApplication,
                            kSpaceApplication};
    // The first name has no owner and does not use up the limit of 1. The restore application is
    // the one ended, giving 1, and the space application is left running.
    EXPECT_EQ(RunningApplications::terminate(names, 1), 1);
    // Waiting for the process to end also matters for the next call: its bus name is free by then,
    // so it is not counted again. With a limit of 3 and three names, only the space application
    // remains and the result is 1.
    EXPECT_TRUE(restore.ends()) << "the first one that runs";
    EXPECT_EQ(RunningApplications::terminate(names, 3), 1) << "only the space application is left";
    EXPECT_TRUE(space.ends());
}

} // namespace
