// The real program, started as a user's session starts it: it comes up on
// the test's private bus and ends cleanly on SIGTERM.
#include "app/tray/tests/TrayProgramProcess.h"
#include "platform/testsupport/TemporaryHome.h"

#include <gtest/gtest.h>

#include <QProcess>

#include <signal.h>

namespace {

constexpr int kStartLimitMs = 30000;
constexpr int kExitLimitMs = 15000;

using trayprogram::waitForOutput;

TEST(TrayProgramTest, StartsWithoutATrayAndQuitsOnSigterm)
{
    platform::testing::TemporaryHome home;
    QProcess program;
    ASSERT_TRUE(trayprogram::startOffscreen(program, kStartLimitMs));

    QByteArray output;
    ASSERT_TRUE(waitForOutput(program, output, "check cloud status", kStartLimitMs)) << output.constData();
    EXPECT_TRUE(output.contains("No system tray: the main window is an ordinary window"));

    ::kill(static_cast<pid_t>(program.processId()), SIGTERM);
    ASSERT_TRUE(program.waitForFinished(kExitLimitMs));
    output += program.readAll();
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 0);
    EXPECT_EQ(output.count("Received quit signal."), 1) << output.constData();
    EXPECT_EQ(output.count("Application Will Terminate"), 1) << output.constData();
}

// A second start (the login's autostart while the user started it already,
// a click on the menu entry) shows the first one's window and ends; the first
// goes on, alone.
TEST(TrayProgramTest, ASecondStartShowsTheFirstOnesWindowAndEnds)
{
    platform::testing::TemporaryHome home;
    QProcess first;
    ASSERT_TRUE(trayprogram::startOffscreen(first, kStartLimitMs));
    QByteArray output;
    ASSERT_TRUE(waitForOutput(first, output, "check cloud status", kStartLimitMs)) << output.constData();

    QProcess second;
    ASSERT_TRUE(trayprogram::startOffscreen(second, kStartLimitMs));
    ASSERT_TRUE(second.waitForFinished(kExitLimitMs));
    const QByteArray secondOutput = second.readAll();
    EXPECT_EQ(second.exitCode(), 0) << secondOutput.constData();
    EXPECT_TRUE(secondOutput.contains("running already: its window is shown")) << secondOutput.constData();
    // It stopped before it did anything of an application's start.
    EXPECT_FALSE(secondOutput.contains("check cloud status")) << secondOutput.constData();
    EXPECT_TRUE(waitForOutput(first, output, "Another start asked for the main window", kStartLimitMs))
        << output.constData();

    ::kill(static_cast<pid_t>(first.processId()), SIGTERM);
    ASSERT_TRUE(first.waitForFinished(kExitLimitMs));
    EXPECT_EQ(first.exitCode(), 0);
}

} // namespace
