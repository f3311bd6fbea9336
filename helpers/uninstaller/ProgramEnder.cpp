/*
 * Finds this user's processes by reading the proc folder, asks those that belong to one
 * installation to quit, and reports which remain. endAll takes one snapshot from runningPrograms,
 * signals each process in it, then polls the proc folder until the snapshot is empty or the
 * deadline passes. Programs started after the snapshot are neither signalled nor waited for.
 */
#include "helpers/uninstaller/ProgramEnder.h"

#include <QDir>
#include <QFileInfo>
#include <QThread>

#include <chrono>
#include <utility>

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const QString kProgramPrefix = QStringLiteral("quarndrive-");

} // namespace

ProgramEnder::ProgramEnder(QString binFolder, QString libexecFolder, QString procFolder)
    : m_bin(QDir::cleanPath(std::move(binFolder))), m_libexec(QDir::cleanPath(std::move(libexecFolder))),
      m_proc(std::move(procFolder))
{
}

bool ProgramEnder::isOurProgram(const QString& executable) const
{
    // Only the path text is judged, and folders must match whole: with /usr/bin as the bin folder,
    // /usr/bin/bash lacks the prefix and /usr/local/bin/quarndrive-vask is in another folder. A
    // subfolder of libexec does not count.
    const QFileInfo program(executable);
    const QString folder = QDir::cleanPath(program.path());
    return folder == m_libexec || (folder == m_bin && program.fileName().startsWith(kProgramPrefix));
}

QList<ProgramEnder::Running> ProgramEnder::runningPrograms() const
{
    QList<Running> running;
    const qint64 self = ::getpid();
    const uid_t user = ::getuid();
    const QStringList entries = QDir(m_proc).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& entry : entries) {
        bool number = false;
        const qint64 pid = entry.toLongLong(&number);
        if (!number || pid == self)
            continue;
        const QString folder = m_proc + u'/' + entry;
        struct stat info {};
        // A process may end between the listing and this call; the failed stat then just skips it.
        if (::stat(QFile::encodeName(folder).constData(), &info) != 0 || info.st_uid != user)
            continue;
        const QString executable = QFileInfo(folder + QStringLiteral("/exe")).symLinkTarget();
        if (!executable.isEmpty() && isOurProgram(executable))
            running.append({pid, executable});
    }
    return running;
}

QStringList ProgramEnder::endAll() const
{
    QList<Running> running = runningPrograms();
    for (const Running& program : std::as_const(running))
        ::kill(pid_t(program.pid), SIGTERM);
    const auto deadline = std::chrono::steady_clock::now() + kEndWait;
    const auto ended = [this](const Running& program) {
        return !QFileInfo::exists(m_proc + u'/' + QString::number(program.pid));
    };
    while (!running.isEmpty() && std::chrono::steady_clock::now() < deadline) {
        running.removeIf(ended);
        if (!running.isEmpty())
            QThread::msleep(kPollInterval.count());
    }
    // The loop can pass the deadline during its last sleep, so programs that ended meanwhile are
    // dropped before the names are taken.
    running.removeIf(ended);
    QStringList names;
    for (const Running& program : std::as_const(running))
        names.append(QFileInfo(program.executable).fileName());
    return names;
}
