// --help and --version: the option table, and the real programs answering
// them with no side effect (nothing written in their home, no bus, no display).
#include "platform/cli/StandardOptions.h"

#include <gtest/gtest.h>

#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>

#include <vector>

#include <sys/stat.h>

namespace {

// Each case pairs an argument list with the expected status. "--helpful" and "version" pin down
// that an option must match as a whole, and "--verbose" that an unknown argument does not end the
// search.
TEST(StandardOptions, AnsweredOnlyWhenAsked)
{
    const platform::cli::ProgramDescription program{"tool", "Does a thing."};
    const struct {
        std::vector<const char*> arguments;
        std::optional<int> answered;
    } cases[] = {
        {{"tool"}, std::nullopt},
        {{"tool", "--help"}, 0},
        {{"tool", "-h"}, 0},
        {{"tool", "--version"}, 0},
        {{"tool", "--verbose", "--version"}, 0},
        {{"tool", "--", "--help"}, std::nullopt},   // the program's own argument
        {{"tool", "--helpful"}, std::nullopt},
        {{"tool", "version"}, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(QStringList(c.arguments.begin(), c.arguments.end()).join(' ').toStdString());
        testing::internal::CaptureStdout();
        // The vector has no null after its last element, so the scan has to stop at argc.
        EXPECT_EQ(platform::cli::answerStandardOptions(int(c.arguments.size()), c.arguments.data(), program),
                  c.answered);
        const std::string printed = testing::internal::GetCapturedStdout();
        // Output and status must agree: something is printed exactly when a status is returned.
        EXPECT_EQ(printed.empty(), !c.answered.has_value()) << printed;
    }
}

// The argc in each row includes the program's name, so {"DIR", 3, 2} means two operands where one
// is expected, refused with status 2. The row with two spaces between the words still expects two
// operands, and null operands accept any number.
TEST(StandardOptions, OperandsAreThoseTheDescriptionNames)
{
    const struct {
        const char* operands;
        int argc;
        std::optional<int> refused;
    } cases[] = {
        {"DIR", 2, std::nullopt}, {"DIR", 1, 2}, {"DIR", 3, 2}, {"SOURCE TARGET", 3, std::nullopt},
        {"SOURCE  TARGET", 2, 2}, {"", 1, std::nullopt}, {"", 2, 2}, {nullptr, 5, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.operands ? c.operands : "(any)") + " with " + std::to_string(c.argc - 1));
        const platform::cli::ProgramDescription program{"tool", "Does a thing.", "", c.operands};
        testing::internal::CaptureStderr();
        EXPECT_EQ(platform::cli::refuseOtherOperands(c.argc, program), c.refused);
        const std::string printed = testing::internal::GetCapturedStderr();
        // rfind() with position 0 can match only at the start, so this tests for a prefix. The
        // usage line must appear for a refusal and must be absent otherwise.
        EXPECT_EQ(printed.rfind("Usage: tool [--help] [--version]", 0) == 0, c.refused.has_value()) << printed;
    }
}

// Every item below the folder, relative to it.
QStringList contentsOf(const QString& folder)
{
    QStringList items;
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    // Cutting off the folder's own length leaves the slash in front: an entry "/tmp/x/.config"
    // below "/tmp/x" is listed as "/.config".
    while (it.hasNext())
        items << it.next().mid(folder.size());
    return items;
}

// Runs each listed program once per option, each time with a fresh home, so that a file left
// behind is traced to one program and one option.
TEST(StandardOptions, EveryProgramAnswersWithoutSideEffects)
{
    // The build passes the programs as one string of name=file entries separated by commas.
    const QStringList programs = QStringLiteral(QV_CLI_PROGRAMS).split(u',');
    ASSERT_FALSE(programs.isEmpty());
    for (const QString& entry : programs) {
        const QString name = entry.section(u'=', 0, 0);
        // Without an end index, section() takes all that follows the first "=", so a path that
        // contains "=" stays whole.
        const QString file = entry.section(u'=', 1);
        for (const QString& option : {QStringLiteral("--help"), QStringLiteral("--version")}) {
            SCOPED_TRACE((name + u' ' + option).toStdString());
            QTemporaryDir home;
            ASSERT_TRUE(home.isValid());
            // Starts empty instead of copying the test's own environment, so the child gets only
            // what is inserted here and no display variable is passed on.
            QProcessEnvironment environment;
            environment.insert(QStringLiteral("PATH"), qEnvironmentVariable("PATH"));
            environment.insert(QStringLiteral("HOME"), home.path());
            // These folders are named but not created. They all lie below the home, so a program
            // that creates one shows up in the listing at the end.
            for (const char* variable : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME", "XDG_RUNTIME_DIR", "TMPDIR"})
                environment.insert(QString::fromLatin1(variable), home.path() + u'/' + QString::fromLatin1(variable));
            // Any bus or display the program reached for would fail it.
            environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QStringLiteral("unix:path=/nonexistent/bus"));
            QProcess process;
            process.setProcessEnvironment(environment);
            process.start(file, {option});
            // Also fails when the program could not be started at all. A program that hangs is
            // given up after 30 seconds.
            ASSERT_TRUE(process.waitForFinished(30'000));
            EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
            EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
            const QString printed = QString::fromUtf8(process.readAllStandardOutput());
            // Help must begin with "Usage: " and the program's name, the version answer with the
            // name, a space and the version this test was built with.
            const QString expected = option == QLatin1String("--help") ? QStringLiteral("Usage: %1").arg(name)
                                                                        : QStringLiteral("%1 %2").arg(name, QLatin1String(platform::cli::version()));
            EXPECT_TRUE(printed.startsWith(expected)) << printed.toStdString();
            EXPECT_EQ(contentsOf(home.path()), QStringList()) << "nothing is written";
        }
    }
}

// A service program started where it finds no bus logs why and ends; every
// line it wrote names it and a severity, and carries the journal's priority
// where its standard error is the journal's stream.
TEST(ProgramLogs, EveryLineNamesTheProgramAndASeverity)
{
    // The anchor and the "=" select the entry by its full name, so a longer name that merely
    // contains this one is not picked up. The size check guards the first() below.
    const QStringList programs = QStringLiteral(QV_CLI_PROGRAMS).split(u',').filter(QRegularExpression(QStringLiteral("^qbackup-xpc=")));
    ASSERT_EQ(programs.size(), 1);
    const QString service = programs.first().section(u'=', 1);
    // The second round differs only in JOURNAL_STREAM, so a difference in the line prefix comes
    // from that variable alone.
    for (const bool journal : {false, true}) {
        SCOPED_TRACE(journal ? "to the journal" : "to a terminal or file");
        QTemporaryDir home;
        ASSERT_TRUE(home.isValid());
        const QString errors = home.filePath(QStringLiteral("stderr"));
        // The file has to exist before the start, as its device and inode numbers go into the
        // child's environment.
        QFile(errors).open(QIODevice::WriteOnly);
        struct stat info {};
        ASSERT_EQ(::stat(QFile::encodeName(errors).constData(), &info), 0);
        QProcessEnvironment environment;
        environment.insert(QStringLiteral("PATH"), qEnvironmentVariable("PATH"));
        environment.insert(QStringLiteral("HOME"), home.path());
        environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QStringLiteral("unix:path=/nonexistent/bus"));
        // systemd's format is device:inode of the stream. Naming the very file that receives
        // standard error makes the child take it for the journal.
        if (journal)
            environment.insert(QStringLiteral("JOURNAL_STREAM"), QStringLiteral("%1:%2").arg(info.st_dev).arg(info.st_ino));
        QProcess process;
        process.setProcessEnvironment(environment);
        // Append mode keeps writing to the file examined above.
        process.setStandardErrorFile(errors, QIODevice::Append);
        process.start(service, {});
        ASSERT_TRUE(process.waitForStarted());
        // Read while the process is known to run: QProcess reports 0 once it has ended.
        const qint64 pid = process.processId();
        ASSERT_TRUE(process.waitForFinished(30'000));
        QFile written(errors);
        ASSERT_TRUE(written.open(QIODevice::ReadOnly));
        const QStringList lines = QString::fromUtf8(written.readAll()).split(u'\n', Qt::SkipEmptyParts);
        // Without this check a silent program would pass, since the loop below would have nothing
        // to test.
        ASSERT_FALSE(lines.isEmpty());
        // With pid 412 a plain line looks like "qbackup-xpc[412] warning: ...", and one for the
        // journal has a priority such as "<4>" in front. The digit is checked for its range only,
        // not against the severity word.
        const QRegularExpression decorated(QStringLiteral("^%1qbackup-xpc\\[%2\\] (info|notice|warning|error|debug): ")
                                               .arg(journal ? QStringLiteral("<[3-7]>") : QString())
                                               .arg(pid));
        for (const QString& line : lines)
            EXPECT_TRUE(decorated.match(line).hasMatch()) << line.toStdString();
    }
}

} // namespace
