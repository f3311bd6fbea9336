// The real program, started as a user's session starts it: it comes up on
// the test's private bus and ends cleanly on SIGTERM.
#include "platform/testsupport/TemporaryHome.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QProcess>
#include <QProcessEnvironment>

#include <signal.h>

namespace {

constexpr int kStartLimitMs = 30000;
constexpr int kExitLimitMs = 15000;

QString programPath()
{
    // QV_BUILD_DIR must be set; without it the path would start at the file system root.
    return qEnvironmentVariable("QV_BUILD_DIR") + QStringLiteral("/app/quarndrive-vask");
}

// Reads the program's output until it holds `marker`.
bool waitForOutput(QProcess& program, QByteArray& output, const QByteArray& marker, int limitMs)
{
    QElapsedTimer waited;
    waited.start();
    // The loop also ends when the program exits, so an early crash fails at once instead of using
    // up the limit. Output is accumulated, so a marker split across two reads is still found.
    while (!output.contains(marker) && waited.elapsed() < limitMs && program.state() == QProcess::Running) {
        program.waitForReadyRead(200);
        output += program.readAll();
    }
    return output.contains(marker);
}

TEST(TrayProgramTest, StartsWithoutATrayAndQuitsOnSigterm)
{
    platform::testing::TemporaryHome home;
    QProcess program;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // The offscreen platform needs no display and offers no system tray, which leads to the
    // message checked below.
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    program.setProcessEnvironment(environment);
    // Standard error is merged in, so messages are found whichever stream they are written to.
    program.setProcessChannelMode(QProcess::MergedChannels);
    program.start(programPath(), {});
    ASSERT_TRUE(program.waitForStarted(kStartLimitMs));

    QByteArray output;
    ASSERT_TRUE(waitForOutput(program, output, "check cloud status", kStartLimitMs)) << output.constData();
    EXPECT_TRUE(output.contains("No system tray: the main window is an ordinary window"));

    ::kill(static_cast<pid_t>(program.processId()), SIGTERM);
    ASSERT_TRUE(program.waitForFinished(kExitLimitMs));
    // Messages written during shutdown are collected here, after the exit, before they are
    // counted.
    output += program.readAll();
    // Unhandled, SIGTERM would kill the process and be reported as a crash exit, so a normal exit
    // with code 0 shows that the program caught it.
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 0);
    EXPECT_EQ(output.count("Received quit signal."), 1) << output.constData();
    EXPECT_EQ(output.count("Application Will Terminate"), 1) << output.constData();
}

} // namespace
