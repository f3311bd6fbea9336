// The real tray program on the test bus, against the stand-in service and
// the real backup service: with the demo account's user name in the settings
// and its password in the keyring, it signs in by itself and comes to rest
// with the account strip showing the user and the space used.
#include "app/coordinator/QVShareNeoFunctions.h"
#include "app/coordinator/QVSharedNeoData.h"
#include "app/tray/tests/DemoAccountSession.h"
#include "app/tray/tests/TrayProgramProcess.h"
#include "platform/keychain/Keychain.h"

#include <gtest/gtest.h>

#include <QProcess>

#include <signal.h>

namespace {

constexpr int kSignInLimitMs = 120000;
constexpr int kExitLimitMs = 30000;
constexpr qint64 kUsedBytes = 1536;
// What the strip shows at rest: the last start-up level, the user and the used space.
const QByteArray kSignedInIdle = "Account strip: level 11, user \"demo\", \"1.5 KB used";

using trayprogram::waitForOutput;

// The device identifier the program will send: the same home gives the same one.
QString deviceIdentifier()
{
    QVSharedNeoData data;
    QVShareNeoFunctions::getAndSetHostUUID(data);
    return data.accountInfo().value(QVShareNeoFunctions::kUuidKey).toString();
}

TEST(TrayProgramEndToEnd, SignsInWithTheKeyringPasswordAndShowsTheAccount)
{
    if (!DemoAccountSession::keyringInstalled())
        GTEST_SKIP() << "gnome-keyring-daemon is not installed (package gnome-keyring)";
    DemoAccountSession session;
    const QString failure = session.start();
    ASSERT_TRUE(failure.isEmpty()) << qPrintable(failure);
    ASSERT_TRUE(session.server().setAccountState(DemoAccountSession::kUserName, {{"used", kUsedBytes}}));

    // The device was set up before: the program passes the first backup selection by.
    const auto registered = session.server().client().postForm(
        "api/2/qss/register_access_and_update",
        {{"username", DemoAccountSession::kUserName.toStdString()}, {"password", session.password().toStdString()},
         {"uuid", deviceIdentifier().toStdString()}});
    ASSERT_EQ(registered.status, 200) << registered.body;

    // As a sign-in leaves them: the user name in the settings, the password in the keyring.
    const platform::Error stored = platform::Keychain().create(QVShareNeoFunctions::kKeychainService,
                                                               DemoAccountSession::kUserName, session.password());
    ASSERT_TRUE(stored.isNull()) << qPrintable(stored.description());
    ASSERT_TRUE(session.writeSettings(
        {{QStringLiteral("DebugLog"), true},
         {QVShareNeoFunctions::kAccountInfoKey, QVariantMap{{QVShareNeoFunctions::kUsernameKey, DemoAccountSession::kUserName}}}}));

    QProcess program;
    ASSERT_TRUE(trayprogram::startOffscreen(program, kExitLimitMs));

    QByteArray output;
    EXPECT_TRUE(waitForOutput(program, output, kSignedInIdle, kSignInLimitMs)) << output.constData();
    // The password never reaches the log.
    EXPECT_FALSE(output.contains(session.password().toUtf8()));

    ::kill(static_cast<pid_t>(program.processId()), SIGTERM);
    ASSERT_TRUE(program.waitForFinished(kExitLimitMs));
    output += program.readAll();
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit) << output.constData();
    EXPECT_EQ(program.exitCode(), 0);
    platform::Keychain().remove(QVShareNeoFunctions::kKeychainService, DemoAccountSession::kUserName);
}

} // namespace
