// The real program on a real (virtual) display with a tray on its bus: it
// puts its icon into the tray and ends cleanly on SIGTERM.
#include "FakeStatusNotifierWatcher.h"
#include "platform/testsupport/TemporaryHome.h"

#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QDBusInterface>
#include <QElapsedTimer>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QTest>

#include <signal.h>

namespace {

// Upper bounds only: the waits return as soon as what they wait for has happened.
constexpr int kStartLimitMs = 30000;
constexpr int kExitLimitMs = 15000;

// An X server of its own for the test, on a display number it picks itself.
class VirtualDisplay {
public:
    // Returns false when Xvfb is missing, does not start, or ends or runs out of time before it
    // has named its display; the test is then skipped.
    bool start()
    {
        const QString xvfb = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
        if (xvfb.isEmpty())
            return false;
        // Keeps the server's messages on standard error out of the output that the display number
        // is read from.
        m_server.setProcessChannelMode(QProcess::SeparateChannels);
        // -displayfd 1: the server writes the display number it took to standard output.
        m_server.start(xvfb, {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-nolisten"),
                              QStringLiteral("tcp"), QStringLiteral("-screen"), QStringLiteral("0"),
                              QStringLiteral("1280x800x24")});
        if (!m_server.waitForStarted(kStartLimitMs))
            return false;
        QElapsedTimer waited;
        waited.start();
        // The number may arrive in pieces, so only the line's end shows that it is complete: "9"
        // could be the start of "99". The loop also gives up when the server exits.
        while (!m_output.contains('\n') && waited.elapsed() < kStartLimitMs && m_server.state() == QProcess::Running) {
            m_server.waitForReadyRead(200);
            m_output += m_server.readAllStandardOutput();
        }
        // An output of "99\n" becomes ":99", the form DISPLAY takes.
        m_display = QStringLiteral(":") + QString::fromLatin1(m_output.trimmed());
        return m_output.contains('\n');
    }
    ~VirtualDisplay()
    {
        m_server.terminate();
        m_server.waitForFinished(kExitLimitMs);
    }
    QString display() const { return m_display; }

private:
    QProcess m_server;
    QByteArray m_output;
    QString m_display;
};

TEST(TrayDisplayTest, TheIconGoesIntoTheTrayAndSigtermEndsTheProgram)
{
    // Declared before the program's process, so the display outlives it when the test ends early.
    VirtualDisplay display;
    if (!display.start())
        GTEST_SKIP() << "no Xvfb to run a display";
    FakeStatusNotifierWatcher watcher;
    // The watcher has to be up before the program starts, so that the program finds a tray at its
    // launch.
    ASSERT_TRUE(watcher.start());

    platform::testing::TemporaryHome home;
    QProcess program;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Overrides a platform inherited from the test's own environment, such as one without a
    // display.
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    environment.insert(QStringLiteral("DISPLAY"), display.display());
    program.setProcessEnvironment(environment);
    program.setProcessChannelMode(QProcess::MergedChannels);
    program.start(qEnvironmentVariable("QV_BUILD_DIR") + QStringLiteral("/app/quarndrive-vask"), {});
    ASSERT_TRUE(program.waitForStarted(kStartLimitMs));

    ASSERT_TRUE(QTest::qWaitFor([&] { return !watcher.registeredStatusNotifierItems().isEmpty(); }, kStartLimitMs))
        << program.readAll().constData();
    const QString item = watcher.registeredStatusNotifierItems().first();
    // The entry is a bus name directly followed by an object path: ":1.42/StatusNotifierItem"
    // splits at index 5 into ":1.42" and "/StatusNotifierItem".
    const qsizetype pathStart = item.indexOf(QLatin1Char('/'));
    QDBusInterface statusItem(item.left(pathStart), item.mid(pathStart), QStringLiteral("org.kde.StatusNotifierItem"));
    EXPECT_EQ(statusItem.property("Title").toString(), QStringLiteral("QuarnDrive Vask"));

    ::kill(static_cast<pid_t>(program.processId()), SIGTERM);
    ASSERT_TRUE(program.waitForFinished(kExitLimitMs));
    // Read after the exit, so that the lines written while shutting down are included.
    const QByteArray output = program.readAll();
    // A process killed by an unhandled SIGTERM would count as CrashExit, so this shows that the
    // program caught the signal and ended by itself.
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 0);
    EXPECT_FALSE(output.contains("No system tray")) << output.constData();
    // Exactly one line: the shutdown ran, and did not run twice.
    EXPECT_EQ(output.count("Application Will Terminate"), 1) << output.constData();
}

} // namespace
