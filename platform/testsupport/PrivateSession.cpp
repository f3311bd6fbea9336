/*
 * Moves a test program off the developer's desktop by running it again under dbus-run-session with
 * a temporary home. The environment is changed in this process first, so that the child inherits
 * it together with the marker. The copy finds the marker, gets -1 and goes on, while the first
 * process waits and passes on the exit status.
 */
#include "platform/testsupport/PrivateSession.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace platform::testing {

namespace {

constexpr const char* kMarker = "QV_TEST_SESSION";
constexpr const char* kOwnSession = "own";
constexpr int kFailedToStart = 127;

// Points the home and every XDG folder into `root`, as scripts/test does.
void useTemporaryHome(const QString& root)
{
    for (const char* folder : {".local/share", ".local/state", ".config", ".cache", "tmp", "run"})
        QDir(root).mkpath(QString::fromLatin1(folder));
    ::chmod(QFile::encodeName(root + QStringLiteral("/run")).constData(), 0700);
    const QByteArray base = QFile::encodeName(root);
    ::setenv("HOME", base.constData(), 1);
    ::setenv("XDG_DATA_HOME", (base + "/.local/share").constData(), 1);
    ::setenv("XDG_STATE_HOME", (base + "/.local/state").constData(), 1);
    ::setenv("XDG_CONFIG_HOME", (base + "/.config").constData(), 1);
    ::setenv("XDG_CACHE_HOME", (base + "/.cache").constData(), 1);
    ::setenv("XDG_RUNTIME_DIR", (base + "/run").constData(), 1);
    ::setenv("TMPDIR", (base + "/tmp").constData(), 1);
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    ::setenv(kMarker, "1", 1);
}

std::vector<std::string> sessionCommand(int argc, char** argv)
{
    std::vector<std::string> command{"dbus-run-session"};
    // The bus configuration is optional: without QV_BUILD_DIR, or when the file does not exist,
    // dbus-run-session uses its default.
    const QByteArray build = qgetenv("QV_BUILD_DIR");
    const std::string config = build.toStdString() + "/test-session-bus.conf";
    if (!build.isEmpty() && QFile::exists(QString::fromStdString(config)))
        command.push_back("--config-file=" + config);
    // Ends the options of dbus-run-session, so --gtest_filter and the like reach the test program.
    command.push_back("--");
    for (int i = 0; i < argc; ++i)
        command.push_back(argv[i]);
    return command;
}

int runAndWait(const std::vector<std::string>& command)
{
    std::vector<char*> arguments;
    // The pointers borrow from command, which outlives the exec call; execvp takes char* but does
    // not change the strings. The list must end in a null pointer.
    for (const std::string& argument : command)
        arguments.push_back(const_cast<char*>(argument.c_str()));
    arguments.push_back(nullptr);
    const pid_t child = ::fork();
    if (child == 0) {
        ::execvp(arguments[0], arguments.data());
        // Reached when execvp failed. _exit leaves out the exit handlers copied from the parent.
        std::perror("dbus-run-session");
        ::_exit(kFailedToStart);
    }
    int status = 0;
    if (child < 0 || ::waitpid(child, &status, 0) != child)
        return kFailedToStart;
    // A child ended by a signal has no exit code and counts as failed too.
    return WIFEXITED(status) ? WEXITSTATUS(status) : kFailedToStart;
}

} // namespace

// -1 tells the caller to go on in this process; another result is the exit code to end with.
int runInPrivateSessionUnlessInOne(int argc, char** argv)
{
    const QByteArray marker = qgetenv(kMarker);
    if (marker == "1")
        return -1;
    // "own": inside the test command's session, a program that needs one of its own.
    if (marker != kOwnSession)
        std::fprintf(stderr, "Not in a private test session: running again in a private session bus and a "
                             "temporary home.\n");
    // Lives until runAndWait() returns and then deletes the folder, so this process has to wait
    // for a child instead of replacing itself.
    QTemporaryDir home(QDir::tempPath() + QStringLiteral("/qv-test-home-XXXXXX"));
    if (!home.isValid()) {
        std::fprintf(stderr, "Cannot make a temporary home; refusing to run on the real one.\n");
        return kFailedToStart;
    }
    useTemporaryHome(home.path());
    return runAndWait(sessionCommand(argc, argv));
}

} // namespace platform::testing
