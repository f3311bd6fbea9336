/*
 * Exercises the installation of systemd user units and support files in a temporary home folder,
 * with a fake systemctl in place of the real one. Some tests go through the delegate, whose
 * install and clean-up steps use the installer; others call the installer directly. Results are
 * read in two places: the files below the temporary home and the fake's record of commands. The
 * tests without a running manager start a real script as the scheduler and wait for what it does.
 * The record grows during a test, so it is cleared before a step is repeated to see that nothing
 * more happens.
 */
#include "app/coordinator/QVNeoAppDelegate.h"
#include "app/coordinator/QVNeoResourcesInstaller.h"
#include "app/coordinator/tests/FakeSystemctl.h"

#include "platform/testsupport/TemporaryHome.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>

#include <csignal>
#include <memory>

#include <sys/resource.h>

namespace {

const QString kScheduler = QVNeoResourcesInstaller::kSchedulerLabel;
const QString kKeepAlive = QVNeoResourcesInstaller::kKeepAliveLabel;
// The unit names are spelled out instead of being derived from the labels, so a changed label or
// suffix makes the tests fail.
const QString kSchedulerUnit = QStringLiteral("com.veltranic.VaskScheduler.service");
const QString kKeepAliveUnit = QStringLiteral("com.veltranic.quarnappd.service");

// A missing or unreadable file gives the same empty result as an empty one, so a comparison with
// expected text fails in both cases, and processRuns() takes it as "no such process".
QByteArray contents(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Creates the parent folders and replaces earlier content. The ASSERT leaves this helper alone,
// not the calling test. Without permissions given, the file keeps those it has or gets by default.
void writeFile(const QString& path, const QByteArray& data, QFile::Permissions permissions = {})
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(data);
    // Closing flushes the buffered data. It also has to come before a script is run, since Linux
    // normally refuses to execute a file that is open for writing.
    file.close();
    if (permissions)
        file.setPermissions(permissions);
}

// Whether the process exists and has not ended (an ended one waits for its
// parent as a zombie, state "Z", until it is reaped).
bool processRuns(pid_t pid)
{
    const QByteArray stat = contents(QStringLiteral("/proc/%1/stat").arg(pid));
    // The line looks like "4711 (VaskScheduler) S 1 ...". A name may itself hold blanks and
    // parentheses, so the last ')' counts: here it is at index 19 and the state letter two further
    // on, at 21. Without a /proc entry the text is empty, the index is -1 and the process counts
    // as ended.
    const qsizetype afterName = stat.lastIndexOf(')');
    return afterName > 0 && stat.mid(afterName + 2, 1) != "Z";
}

// An installation in a folder with blanks in its name (prefix/bin,
// prefix/libexec/..., prefix/share/...) and a stand-in systemctl.
class ResourcesInstallerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The blank makes the tests cover quoting: systemd would split an unquoted ExecStart path
        // at it.
        const QString prefix = home.filePath("the prefix");
        locations.binFolder = prefix + "/bin";
        locations.libexecFolder = prefix + "/libexec/quarndrive-vask";
        locations.resourcesFolder = prefix + "/share/quarndrive-vask";
        locations.supportFolder = home.filePath(".local/share/QuarnDrive Vask");
        const auto executable = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner;
        writeFile(locations.binFolder + "/quarndrive-vask", "#!/bin/sh\n", executable);
        // This scheduler ends at once; the marker file it leaves proves that it was run.
        writeFile(locations.libexecFolder + "/VaskScheduler",
                  "#!/bin/sh\ntouch \"$HOME/scheduler-started\"\n", executable);
        writeFile(locations.resourcesFolder + "/support/StdExclusions.plist", "<plist/>");
        installer = std::make_unique<QVNeoResourcesInstaller>(locations);
        QVNeoAppDelegate::Dependencies dependencies;
        // The delegate gets plain pointers to the installer and the data. Members are destroyed in
        // reverse order of declaration, so both outlive it.
        dependencies.installer = installer.get();
        dependencies.data = &data;
        delegate = std::make_unique<QVNeoAppDelegate>(dependencies);
    }

    platform::testing::TemporaryHome home;
    FakeSystemctl systemctl;
    QVSharedNeoData data;
    QVNeoResourcesInstaller::Locations locations;
    std::unique_ptr<QVNeoResourcesInstaller> installer;
    std::unique_ptr<QVNeoAppDelegate> delegate;
};

TEST_F(ResourcesInstallerTest, InstallStepWritesUnitsOnceAndMovesOn)
{
    // The step moves the machine on to the next level by itself, so the level has to be set back
    // before the second run below.
    delegate->setStartOperationLevel(QVNeoAppDelegate::kLevelInstall);
    delegate->installResources();
    EXPECT_EQ(delegate->startOperationLevel(), QVNeoAppDelegate::kLevelDevicePresence);

    const QString schedulerUnit = QVNeoResourcesInstaller::installPathForResourcePlist(kScheduler);
    EXPECT_EQ(schedulerUnit, home.filePath(".config/systemd/user/") + kSchedulerUnit);
    const QByteArray scheduler = contents(schedulerUnit);
    EXPECT_TRUE(scheduler.contains("Restart=always\n"));
    EXPECT_TRUE(scheduler.contains(QFile::encodeName("ExecStart=\"" + locations.libexecFolder + "/VaskScheduler\"\n")));
    EXPECT_EQ(contents(locations.supportFolder + "/support/StdExclusions.plist"), QByteArray("<plist/>"));
    EXPECT_FALSE(systemctl.isActive(kSchedulerUnit)) << "the scheduler starts at level 10";
    // The autostart entry alone starts the application at login: no unit starts it a second time.
    EXPECT_FALSE(QFileInfo::exists(QVNeoResourcesInstaller::installPathForResourcePlist(kKeepAlive)));
    // The whole list is compared, so an extra enable or start, or a second reload, fails the test
    // too.
    EXPECT_EQ(systemctl.changes(), (QStringList{"--user daemon-reload"}));

    systemctl.clearCalls();
    delegate->setStartOperationLevel(QVNeoAppDelegate::kLevelInstall);
    delegate->installResources();
    EXPECT_TRUE(systemctl.changes().isEmpty()) << "a second start changes nothing";
}

TEST_F(ResourcesInstallerTest, TheKeepAliveUnitOfEarlierReleasesIsRemoved)
{
    const QString unit = QVNeoResourcesInstaller::installPathForResourcePlist(kKeepAlive);
    writeFile(unit, "[Service]\nExecStart=/usr/bin/quarndrive-vask\n");
    // The unit is marked active as well as present on disk, so the install step has to stop it and
    // delete its file.
    systemctl.setActive(kKeepAliveUnit, true);
    delegate->setStartOperationLevel(QVNeoAppDelegate::kLevelInstall);
    delegate->installResources();
    EXPECT_FALSE(QFileInfo::exists(unit));
    EXPECT_FALSE(systemctl.isActive(kKeepAliveUnit));
}

TEST_F(ResourcesInstallerTest, ObsoleteUnitsAreStoppedAndRemoved)
{
    const QString obsolete = QVNeoResourcesInstaller::installPathForResourcePlist("com.veltranic.qsyncvaskd");
    writeFile(obsolete, "[Service]\nExecStart=/bin/true\n");
    systemctl.setActive("com.veltranic.qsyncvaskd.service", true);
    delegate->cleanUpOldVersions();
    EXPECT_FALSE(QFileInfo::exists(obsolete));
    // The order matters: disabling works on a unit file that is still there, and the reload after
    // its removal makes the manager forget the unit.
    EXPECT_EQ(systemctl.changes(), (QStringList{"--user disable --now -- com.veltranic.qsyncvaskd.service",
                                                "--user daemon-reload"}));
    systemctl.clearCalls();
    delegate->cleanUpOldVersions();
    // The check is on calls(), the list that also holds the probe in the tests without a manager,
    // so even a query would fail it.
    EXPECT_TRUE(systemctl.calls().isEmpty()) << "no unit file, no command";
}

TEST_F(ResourcesInstallerTest, StopAndStartFollowTheManager)
{
    installer->installResourceIfNeeded(kScheduler);
    installer->stopDaemonForIdentifier(kScheduler);
    // Installing has already caused a reload, so the test looks for the one stop command instead
    // of expecting an empty list.
    EXPECT_FALSE(systemctl.changes().contains("--user disable --now -- " + kSchedulerUnit)) << "not running";
    installer->startDaemonForIdentifier(kScheduler);
    EXPECT_TRUE(installer->isDaemonLoaded(kScheduler));
    installer->stopDaemonForIdentifier(kScheduler);
    EXPECT_FALSE(installer->isDaemonLoaded(kScheduler));
}

TEST_F(ResourcesInstallerTest, WithoutSystemdTheSchedulerIsStartedDirectly)
{
    systemctl.setManagerRunning(false);
    // Without a manager the unit file is still written; what changes is how the scheduler gets
    // started.
    installer->installResourceIfNeeded(kScheduler);
    EXPECT_TRUE(QFileInfo::exists(QVNeoResourcesInstaller::installPathForResourcePlist(kScheduler)));
    installer->startDaemonForIdentifier(kScheduler);
    // The script runs in another process, so its marker can appear after the start call has
    // returned. The wait ends as soon as the file is there.
    EXPECT_TRUE(QTest::qWaitFor([&] { return QFileInfo::exists(home.filePath("scheduler-started")); }, 60000));
    for (const QString& call : systemctl.calls())
        EXPECT_EQ(call, QStringLiteral("--user show-environment")) << "nothing but the probe";
}

TEST_F(ResourcesInstallerTest, WithoutSystemdStoppingEndsTheDirectlyStartedScheduler)
{
    systemctl.setManagerRunning(false);
    const QString pidFile = home.filePath("scheduler-pid");
    // Replaces the script from SetUp() with one that keeps running. It writes its process number
    // to a side file and then renames it, so the name waited for below appears with its content
    // complete. Otherwise a poll could find an empty file and read the number as 0.
    writeFile(locations.libexecFolder + "/VaskScheduler",
              "#!/bin/sh\necho $$ > \"$HOME/scheduler-pid.part\"\nmv \"$HOME/scheduler-pid.part\" \"$HOME/scheduler-pid\"\n"
              "while :; do sleep 1; done\n",
              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    installer->installResourceIfNeeded(kScheduler);
    installer->startDaemonForIdentifier(kScheduler);
    ASSERT_TRUE(QTest::qWaitFor([&] { return QFileInfo::exists(pidFile); }, 60000));
    const pid_t pid = pid_t(contents(pidFile).trimmed().toLongLong());
    ASSERT_GT(pid, 0);
    // Checked before the stop, so that a script that ended by itself is not mistaken for a stopped
    // one.
    ASSERT_TRUE(processRuns(pid));
    installer->stopDaemonForIdentifier(kScheduler);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !processRuns(pid); }, 60000)) << "the scheduler still runs";
    // A second stop has nothing left to end.
    installer->stopDaemonForIdentifier(kScheduler);
}

TEST_F(ResourcesInstallerTest, FailedResourceCopyKeepsTheOldFileAndIsRetried)
{
    const QString destination = locations.supportFolder + "/support/StdExclusions.plist";
    writeFile(destination, "old");
    {
        // Writes past one byte fail (with EFBIG, the signal ignored), whatever the rights.
        const sighandler_t previousHandler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit previous{};
        getrlimit(RLIMIT_FSIZE, &previous);
        rlimit tiny = previous;
        // The hard limit stays as it was, so the old soft limit can be restored without special
        // rights. Of the 8 bytes of "<plist/>" one fits, so the copy fails midway.
        tiny.rlim_cur = 1;
        ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &tiny), 0);
        // The result is kept and checked after the limit is restored. The limit holds for the
        // whole process, so it would also hit a failure message that the test framework writes to
        // a file.
        const bool installed = installer->installNonDaemonResourceIfNeeded("support/StdExclusions.plist");
        setrlimit(RLIMIT_FSIZE, &previous);
        std::signal(SIGXFSZ, previousHandler);
        EXPECT_FALSE(installed);
    }
    EXPECT_EQ(contents(destination), QByteArray("old"));
    EXPECT_EQ(QDir(QFileInfo(destination).path()).entryList(QDir::Files), QStringList{"StdExclusions.plist"})
        << "no temporary file left behind";
    // The failed attempt must leave nothing behind that makes this one skip the copy.
    EXPECT_TRUE(installer->installNonDaemonResourceIfNeeded("support/StdExclusions.plist"));
    EXPECT_EQ(contents(destination), QByteArray("<plist/>"));
    EXPECT_FALSE(installer->installNonDaemonResourceIfNeeded("../outside"));
}

TEST_F(ResourcesInstallerTest, UnitFilesPassSystemdVerification)
{
    const QString analyze = QStandardPaths::findExecutable(QStringLiteral("systemd-analyze"));
    if (analyze.isEmpty())
        GTEST_SKIP() << "systemd-analyze is not installed";
    installer->installResourceIfNeeded(kScheduler);
    for (const QString& label : {kScheduler}) {
        QProcess process;
        // The verification can print warnings and still exit with 0, so the output is checked as
        // well; merging the channels brings in what goes to stderr.
        process.setProcessChannelMode(QProcess::MergedChannels);
        process.start(analyze, {QStringLiteral("verify"), QVNeoResourcesInstaller::installPathForResourcePlist(label)});
        ASSERT_TRUE(process.waitForFinished(60000));
        const QByteArray output = process.readAll();
        EXPECT_EQ(process.exitCode(), 0) << label.toStdString() << ": " << output.toStdString();
        // A complaint about this unit names its file, which contains the label. Remarks about
        // other units on the machine do not fail the test.
        EXPECT_FALSE(output.contains(QFile::encodeName(label))) << output.toStdString();
    }
}

} // namespace
