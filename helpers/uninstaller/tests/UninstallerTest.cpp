/*
 * Tests the uninstaller's parts against a scratch home in a temporary folder, with lambdas in
 * place of the keychain, the services and the running programs. The fixture's dependencies() gives
 * a set in which each step succeeds and records what it was asked; a test then replaces the step
 * it wants to fail. Files are really deleted and the fake package tools are real shell scripts
 * started through programrunner, so argument passing is tested too. Unless fakePackageTools is
 * called, the package query stays empty and the package step does nothing.
 */
#include "helpers/uninstaller/ProgramEnder.h"
#include "helpers/uninstaller/ProgramRunner.h"
#include "helpers/uninstaller/RemovalPlan.h"
#include "helpers/uninstaller/Uninstaller.h"
#include "helpers/uninstaller/UninstallerWindow.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Every character a shell would act on.
const QString kHostileHome = QStringLiteral("home of a'b\";$(touch pwned) `touch pwned2` & c\\d");

// Creates missing parent folders as well. The ASSERT macros return from this function only, so a
// failure here marks the test as failed but does not stop it.
void writeFile(const QString& path, const QByteArray& contents = "x")
{
    ASSERT_TRUE(QDir().mkpath(QFileInfo(path).path()));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(contents);
}

void writeProgram(const QString& path, const QByteArray& script)
{
    // writeFile has closed the file by the time it returns; Linux refuses to execute a file that
    // is still open for writing.
    writeFile(path, "#!/bin/sh\n" + script);
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

QStringList filesUnder(const QString& folder)
{
    QStringList files;
    // Hidden entries are included because the settings, data and caches live in dot folders. Links
    // to folders are not entered, so the user's files are not listed twice.
    QDirIterator it(folder, QDir::Files | QDir::System | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext())
        files.append(QDir(folder).relativeFilePath(it.next()));
    // Directory order is not defined, so the list is sorted to compare with a sorted expectation.
    files.sort();
    return files;
}

// Holds the scratch home and the records the fake steps write to. The functions from
// dependencies() capture this object, so they must not be used after the test has ended.
class UninstallerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_root.isValid());
        // Only the name is set; the folder appears when a test writes a file into it. Every
        // planned path carries the hostile name, so a path that reached a shell unquoted would
        // leave traces.
        m_home = m_root.filePath(kHostileHome);
        m_folders = {m_home + QStringLiteral("/.config"), m_home + QStringLiteral("/.local/share"),
                     m_home + QStringLiteral("/.cache")};
    }

    Uninstaller::Dependencies dependencies()
    {
        Uninstaller::Dependencies deps;
        deps.plan = RemovalPlan::forFolders(m_folders);
        deps.endPrograms = [] { return QStringList(); };
        deps.accountName = [] { return QStringLiteral("demo"); };
        deps.removeKeychainItem = [this](const QString& service, const QString& account) {
            m_removedItems.append(service + u'/' + account);
            return QString();
        };
        deps.stopUnit = [this](const QString& unit) {
            m_stoppedUnits.append(unit);
            return true;
        };
        deps.run = [](const QString& program, const QStringList& arguments, QByteArray* output) {
            // The real runner, not a fake: the scripts from fakePackageTools are started as
            // separate processes.
            return programrunner::run(program, arguments, output);
        };
        deps.progress = [this](const QString& message) { m_messages.append(message); };
        return deps;
    }

    // A package query that says the package is installed ("ii") or not, and a
    // pkexec that records its arguments and exits with `status`.
    void fakePackageTools(Uninstaller::Dependencies& deps, const char* dpkgStatus, int pkexecStatus)
    {
        // Placed beside the scratch home, not in it, so that the scripts do not show up among the
        // files left in the home.
        const QString tools = m_root.filePath(QStringLiteral("tools"));
        deps.packageQuery = tools + QStringLiteral("/dpkg-query");
        deps.pkexec = tools + QStringLiteral("/pkexec");
        // Only passed along as an argument: the fake pkexec writes it down and does not start it.
        deps.packageRemover = QStringLiteral("/usr/bin/apt-get");
        writeProgram(deps.packageQuery, QByteArray("printf '") + dpkgStatus + "'\n");
        // Must name the same file the script writes, which is pkexec.log in the script's own
        // folder.
        m_pkexecLog = tools + QStringLiteral("/pkexec.log");
        writeProgram(deps.pkexec, "for a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"$(dirname \"$0\")/pkexec.log\"\n"
                                  "exit " + QByteArray::number(pkexecStatus) + "\n");
    }

    // One entry for each argument, read back from the log. A missing log gives an empty list,
    // which the tests take to mean that pkexec was not run.
    QStringList pkexecArguments() const
    {
        QFile log(m_pkexecLog);
        if (!log.open(QIODevice::ReadOnly))
            return {};
        return QString::fromUtf8(log.readAll()).split(u'\n', Qt::SkipEmptyParts);
    }

    QTemporaryDir m_root;
    QString m_home;
    RemovalPlan::Folders m_folders;
    QStringList m_removedItems;
    QStringList m_stoppedUnits;
    QStringList m_messages;
    QString m_pkexecLog;
};

// Fills every planned path and a few files of the user, runs the whole removal and checks that
// exactly the user's files remain.
TEST_F(UninstallerTest, RemovesWhatTheProgramsStoredAndLeavesTheUsersOwnFiles)
{
    // The last two sit right beside planned paths: another program's settings file, and a folder
    // whose name merely begins with "QuarnDrive Vask". Removal by pattern or by prefix would take
    // them.
    const QStringList userFiles = {QStringLiteral("Documents/report.txt"), QStringLiteral("Backed up/photo.jpg"),
                                   QStringLiteral("Synced/notes.md"), QStringLiteral(".config/other-app.conf"),
                                   QStringLiteral(".local/share/QuarnDrive Vask other/keep.txt")};
    for (const QString& file : userFiles)
        writeFile(m_home + u'/' + file);
    const RemovalPlan plan = RemovalPlan::forFolders(m_folders);
    // Paths that end in .plist or .desktop, or contain .service, become plain files. The others
    // become folders with a nested file, including the .plist.lock and .plist.corrupt paths, so
    // removal of whole trees is covered.
    for (const QString& path : plan.paths)
        writeFile(path.endsWith(QStringLiteral(".plist")) || path.contains(QStringLiteral(".service"))
                          || path.endsWith(QStringLiteral(".desktop"))
                      ? path
                      : path + QStringLiteral("/inside/data.db"));
    // A link inside a folder that goes, and a link in place of one, both to the user's files.
    ASSERT_TRUE(QFile::link(m_home + QStringLiteral("/Documents"),
                            m_folders.data + QStringLiteral("/QuarnDrive Vask/documents-link")));
    // The loop above made this a folder, which must go before a link can take its name.
    ASSERT_TRUE(QDir(m_folders.caches + QStringLiteral("/com.veltranic.QuarnDrive-Vask")).removeRecursively());
    ASSERT_TRUE(QFile::link(m_home + QStringLiteral("/Backed up"),
                            m_folders.caches + QStringLiteral("/com.veltranic.QuarnDrive-Vask")));

    Uninstaller::Dependencies deps = dependencies();
    // The status "un " means not installed, so the pkexec script must stay unused although it
    // would succeed.
    fakePackageTools(deps, "un ", 0);
    const Uninstaller::Result result = Uninstaller(deps).run();

    EXPECT_TRUE(result.succeeded()) << result.failures.join(u'\n').toStdString();
    for (const QString& path : plan.paths)
        EXPECT_FALSE(QFileInfo(path).exists() || QFileInfo(path).isSymLink()) << path.toStdString();
    QStringList expected = userFiles;
    expected.sort();
    EXPECT_EQ(filesUnder(m_home), expected);
    // A shell acting on the home's name would run touch in its working folder, so that folder is
    // searched besides the scratch root. The prefix covers both pwned and pwned2.
    for (const QString& file : filesUnder(m_root.path()) + QDir::current().entryList(QDir::Files))
        EXPECT_FALSE(QFileInfo(file).fileName().startsWith(QStringLiteral("pwned"))) << file.toStdString();
    EXPECT_EQ(m_removedItems, QStringList{QStringLiteral("com.veltranic.QuarnDrive-Vask/demo")});
    EXPECT_TRUE(m_stoppedUnits.contains(QStringLiteral("com.veltranic.VaskScheduler.service")));
    EXPECT_EQ(m_messages, (QStringList{Uninstaller::kClosingMessage, Uninstaller::kShuttingDownMessage,
                                       Uninstaller::kFinishingMessage}));
    // A package that is not installed is not asked about.
    EXPECT_TRUE(pkexecArguments().isEmpty());
}

// One outcome of the package step: what the fake query prints, how the fake pkexec exits, and what
// must follow from the two.
struct PackageCase {
    const char* name;
    const char* dpkgStatus;
    int pkexecStatus;
    bool pkexecRuns;
    const char* failure; // empty: none
};

class PackageRemovalTest : public UninstallerTest, public ::testing::WithParamInterface<PackageCase> {};

// The other steps succeed here and the planned files do not exist, so a failure in the result can
// only come from the package step.
TEST_P(PackageRemovalTest, AsksThePackageManagerAndReportsARefusal)
{
    const PackageCase& c = GetParam();
    Uninstaller::Dependencies deps = dependencies();
    fakePackageTools(deps, c.dpkgStatus, c.pkexecStatus);
    const Uninstaller::Result result = Uninstaller(deps).run();
    // The exact list matters: it shows that each argument arrives separately and in order, with
    // the package name last.
    if (c.pkexecRuns)
        EXPECT_EQ(pkexecArguments(), (QStringList{QStringLiteral("/usr/bin/apt-get"), QStringLiteral("remove"),
                                                  QStringLiteral("--yes"), QStringLiteral("quarndrive-vask")}));
    else
        EXPECT_TRUE(pkexecArguments().isEmpty());
    const QString failure = QString::fromLatin1(c.failure);
    if (failure.isEmpty())
        EXPECT_TRUE(result.succeeded()) << result.failures.join(u'\n').toStdString();
    else
        EXPECT_TRUE(result.failures.join(u'\n').contains(failure)) << result.failures.join(u'\n').toStdString();
}

// The first four rows pass the "ii" test and differ in pkexec's exit status: 0 succeeds, 126 and
// 127 lead to the password text, 100 to the general one with the number. The last two stop at the
// query, so their exit status plays no part. The lambda names each test after its row, and such
// names may hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, PackageRemovalTest,
    ::testing::Values(PackageCase{"Removed", "ii ", 0, true, ""},
                      PackageCase{"PromptDismissed", "ii ", 126, true, "administrator password is required"},
                      PackageCase{"CannotAuthenticate", "ii ", 127, true, "administrator password is required"},
                      PackageCase{"RemovalFailed", "ii ", 100, true, "could not be removed (status 100)"},
                      PackageCase{"OnlyConfigurationLeft", "rc ", 0, false, ""},
                      PackageCase{"NotInstalled", "un ", 0, false, ""}),
    [](const ::testing::TestParamInfo<PackageCase>& info) { return std::string(info.param.name); });

// Three steps fail in one run, which shows that a failure does not keep the later steps from being
// tried.
TEST_F(UninstallerTest, EveryStepThatFailsIsNamed)
{
    Uninstaller::Dependencies deps = dependencies();
    deps.endPrograms = [] { return QStringList{QStringLiteral("quarndrive-vask")}; };
    deps.removeKeychainItem = [](const QString&, const QString&) { return QStringLiteral("the store is locked"); };
    deps.stopUnit = [](const QString& unit) { return unit != QStringLiteral("com.veltranic.Cadencer.service"); };
    const Uninstaller::Result result = Uninstaller(deps).run();
    const QString text = result.failures.join(u'\n');
    EXPECT_TRUE(text.contains(QStringLiteral("quarndrive-vask did not end"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("the store is locked"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("com.veltranic.Cadencer.service"))) << text.toStdString();
    // Exactly one each from the programs, the keychain and the one refused unit: missing files
    // count as removed, and without a package query the last step adds nothing.
    EXPECT_EQ(result.failures.size(), 3);
}

TEST(ProgramEnder, KnowsTheInstallationsProgramsByTheirFolder)
{
    // Only paths are compared, so none of these programs has to exist on the machine.
    const ProgramEnder ender(QStringLiteral("/usr/bin"), QStringLiteral("/usr/libexec/quarndrive-vask"));
    const struct {
        const char* path;
        bool ours;
    } cases[] = {
        {"/usr/bin/quarndrive-vask", true},
        {"/usr/bin/quarndrive-vask-restore", true},
        {"/usr/libexec/quarndrive-vask/qbackup-xpc", true},
        {"/usr/libexec/quarndrive-vask/VaskScheduler", true},
        {"/usr/bin/bash", false},
        {"/usr/local/bin/quarndrive-vask", false},
        {"/usr/libexec/quarndrive-vask-other/tool", false},
        {"/usr/libexec/quarndrive-vask/sub/tool", false},
    };
    // The refused paths cover a bin program without the prefix, another installation, a folder
    // that only shares the beginning of its name, and a subfolder of libexec.
    for (const auto& c : cases)
        EXPECT_EQ(ender.isOurProgram(QString::fromLatin1(c.path)), c.ours) << c.path;
}

// Drives the window as a user would, with one unit that cannot be stopped, from the question to
// the final list.
TEST_F(UninstallerTest, TheWindowAsksFirstAndShowsWhatFailed)
{
    Uninstaller::Dependencies deps = dependencies();
    deps.stopUnit = [](const QString& unit) { return unit != QStringLiteral("com.veltranic.Cadencer.service"); };
    UninstallerWindow window([deps](std::function<void(const QString&)> progress) mutable {
        // Replaces the fixture's recorder, so the texts go to the window and m_messages stays
        // empty in this test.
        deps.progress = std::move(progress);
        return Uninstaller(deps);
    });
    window.show();
    // Showing the window must not start anything; the keychain record would be filled if a removal
    // had run.
    EXPECT_TRUE(m_removedItems.isEmpty());
    QSignalSpy finished(&window, &UninstallerWindow::finished);
    window.findChild<QPushButton*>(QStringLiteral("yes"))->click();
    // wait() runs the event loop, which the worker's queued calls need to be delivered. The signal
    // comes after run has returned, so the records the worker filled can be read from here on.
    ASSERT_TRUE(finished.wait());
    EXPECT_FALSE(finished.at(0).at(0).toBool());
    EXPECT_FALSE(m_removedItems.isEmpty());
    EXPECT_TRUE(window.message().contains(QStringLiteral("com.veltranic.Cadencer.service")));
    EXPECT_FALSE(window.message().contains(Uninstaller::kCompletedMessage));
    EXPECT_TRUE(window.findChild<QPushButton*>(QStringLiteral("close"))->isVisible());
}

} // namespace
