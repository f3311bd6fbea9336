/*
 * Checks whether this user can read the practice-data folders and, if not yet, lets a helper run
 * through pkexec open them up. isReadable() and grant() take the same two lists: folders to be
 * read as a whole, and parents that only need to be passed through. The lists become the helper's
 * command line, and grant() waits in a local event loop for the process to end.
 */
#include "app/coordinator/QVPracticeDataAccess.h"

#include "app/coordinator/QVNeoResourcesInstaller.h"

#include "platform/log/Log.h"

#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QProcess>

#include <unistd.h>

namespace {

const QString kTreeOption = QStringLiteral("--tree");
const QString kTraverseOption = QStringLiteral("--traverse");

bool accessible(const QString& path, int mode)
{
    return ::access(QFile::encodeName(path).constData(), mode) == 0;
}

} // namespace

// A folder needs read permission to be listed and execute permission to be entered; a parent needs
// only the latter. Just the named folders are tested, not what lies inside them, and empty lists
// answer true.
bool QVPracticeDataAccess::isReadable(const QStringList& folders, const QStringList& parents)
{
    for (const QString& folder : folders) {
        if (!accessible(folder, R_OK | X_OK))
            return false;
    }
    for (const QString& parent : parents) {
        if (!accessible(parent, X_OK))
            return false;
    }
    return true;
}

// The helper comes first because pkexec takes its first argument as the program to run. Folders
// can share parents, so repeats are dropped: folder /a/b with parents /a, /a gives --tree /a/b
// --traverse /a.
QStringList QVPracticeDataAccess::pkexecArguments(const QString& helper, const QStringList& folders,
                                                  const QStringList& parents)
{
    QStringList arguments{helper};
    for (const QString& folder : folders)
        arguments << kTreeOption << folder;
    QStringList seen;
    for (const QString& parent : parents) {
        if (seen.contains(parent))
            continue;
        seen << parent;
        arguments << kTraverseOption << parent;
    }
    return arguments;
}

QString QVPracticeDataAccess::installedHelper()
{
    return QDir(QVNeoResourcesInstaller::sharedInstance().locations().libexecFolder).filePath(kHelperName);
}

// Returns only when pkexec has ended, but events go on being handled meanwhile, so the caller's
// code can be entered again during the call.
bool QVPracticeDataAccess::grant(const QStringList& folders, const QStringList& parents)
{
    QProcess pkexec;
    pkexec.setProcessChannelMode(QProcess::ForwardedChannels);
    QEventLoop loop;
    QObject::connect(&pkexec, &QProcess::finished, &loop, &QEventLoop::quit);
    // A process that fails to start never emits finished(), so the loop has to be ended here.
    // Other errors, such as a crash, are followed by finished().
    QObject::connect(&pkexec, &QProcess::errorOccurred, &loop, [&loop](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart)
            loop.quit();
    });
    // The start can fail before the loop runs, and a quit() sent then has no effect; the state
    // test below keeps exec() from waiting forever.
    pkexec.start(kPkexec, pkexecArguments(installedHelper(), folders, parents));
    // The polkit agent's dialog waits for the user: the event loop runs meanwhile.
    if (pkexec.state() != QProcess::NotRunning)
        loop.exec();
    // A process that never started still reports a normal exit with code 0, hence the extra error
    // test. A dismissed dialog makes pkexec exit with 126, which counts as not granted.
    const bool granted = pkexec.exitStatus() == QProcess::NormalExit && pkexec.exitCode() == 0
                         && pkexec.error() != QProcess::FailedToStart;
    if (!granted)
        QV_LOG("The practice-data folders were not made readable (pkexec: %s)", qPrintable(pkexec.errorString()));
    return granted;
}
