/*
 * Starts this test program again without the session marker and checks that the copy moves to
 * another home and session bus. The two tests are halves of one: the second launches the first in
 * the copy, then reads the HOME and BUS lines it printed.
 */
#include "platform/testsupport/TemporaryHome.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QProcess>
#include <QProcessEnvironment>

namespace {

constexpr const char* kReportVariable = "QV_REPORT_TEST_ENVIRONMENT";
constexpr int kRunMilliseconds = 60000;

} // namespace

// Run by the test below in a copy of this program: prints where it runs.
TEST(PrivateSession, ReportsWhereItRuns)
{
    if (!qEnvironmentVariableIsSet(kReportVariable))
        GTEST_SKIP() << "only run from PrivateSession.AProgramStartedByHandMovesOffTheDesktop";
    std::printf("HOME=%s\nBUS=%s\n", qgetenv("HOME").constData(), qgetenv("DBUS_SESSION_BUS_ADDRESS").constData());
}

TEST(PrivateSession, AProgramStartedByHandMovesOffTheDesktop)
{
    platform::testing::TemporaryHome desktop;  // stands for the developer's real home
    // Taken after the desktop home is made, so the copy inherits that home as its starting point.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // With the marker still set, the copy would take itself for a private session and stay where
    // it is.
    environment.remove(QStringLiteral("QV_TEST_SESSION"));
    environment.insert(QString::fromLatin1(kReportVariable), QStringLiteral("1"));
    QProcess program;
    program.setProcessEnvironment(environment);
    program.start(QCoreApplication::applicationFilePath(),
                  {QStringLiteral("--gtest_filter=PrivateSession.ReportsWhereItRuns")});
    ASSERT_TRUE(program.waitForFinished(kRunMilliseconds));
    EXPECT_EQ(program.exitCode(), 0);
    const QString output = QString::fromLocal8Bit(program.readAllStandardOutput());
    // The closing newline makes this compare the whole value, not just its beginning.
    EXPECT_FALSE(output.contains(QStringLiteral("HOME=") + desktop.path() + u'\n')) << output.toStdString();
    EXPECT_TRUE(output.contains(QStringLiteral("HOME=/"))) << output.toStdString();
    const QString bus = qEnvironmentVariable("DBUS_SESSION_BUS_ADDRESS");
    EXPECT_FALSE(output.contains(QStringLiteral("BUS=") + bus + u'\n')) << output.toStdString();
}
