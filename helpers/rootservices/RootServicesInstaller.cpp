/*
 * Copies a fixed list of service files from an installation prefix to their system locations, then
 * runs the reload callbacks. A file goes through one chain: its source path is checked up to the
 * root folder, its bytes are read into memory, the destination folders are created, and the bytes
 * replace the destination by rename. The first failing step ends that file's chain with one
 * message, while the remaining files and the reloads still run.
 */
#include "helpers/rootservices/RootServicesInstaller.h"

#include "platform/paths/Paths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr mode_t kInstalledMode = 0644;
constexpr mode_t kFolderMode = 0755;
constexpr qsizetype kTemporaryNameLength = 12;

// Reads errno, so call it straight after the failing system call, before another call can change
// the value.
QString systemError(const QString& what, const QString& path)
{
    return QStringLiteral("%1 %2: %3").arg(what, path, QString::fromLocal8Bit(std::strerror(errno)));
}

// Reads a file that is no link, through one descriptor.
bool readFile(const QString& path, QByteArray* contents, QString* failure)
{
    // O_NOFOLLOW refuses a link only as the last part of the path; links among the folders above
    // are refused earlier, by isTrusted().
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        *failure = systemError(QStringLiteral("cannot read"), path);
        return false;
    }
    QFile file;
    const bool read = file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle);
    *contents = read ? file.readAll() : QByteArray();
    if (!read)
        *failure = QStringLiteral("cannot read %1").arg(path);
    return read;
}

bool makeFolders(const QString& folder, QString* failure)
{
    QString path;
    for (const QString& part : folder.split(u'/', Qt::SkipEmptyParts)) {
        path += u'/' + part;
        // An existing folder counts as success and keeps its mode. For "/etc/systemd/system" the
        // calls are "/etc", "/etc/systemd", "/etc/systemd/system", parents first because mkdir
        // creates one level only.
        if (::mkdir(QFile::encodeName(path).constData(), kFolderMode) != 0 && errno != EEXIST) {
            *failure = systemError(QStringLiteral("cannot create"), path);
            return false;
        }
    }
    return true;
}

} // namespace

QList<RootServicesInstaller::File> RootServicesInstaller::files()
{
    return {
        {QStringLiteral("lib/systemd/system/mirrorhost.service"), QStringLiteral("/etc/systemd/system/mirrorhost.service")},
        {QStringLiteral("share/dbus-1/system-services/com.veltranic.mirrorhost.service"),
         QStringLiteral("/usr/local/share/dbus-1/system-services/com.veltranic.mirrorhost.service")},
        {QStringLiteral("share/dbus-1/system.d/com.veltranic.mirrorhost.conf"),
         QStringLiteral("/etc/dbus-1/system.d/com.veltranic.mirrorhost.conf")},
        {QStringLiteral("share/polkit-1/actions/com.veltranic.mirrorhost.policy"),
         QStringLiteral("/usr/share/polkit-1/actions/com.veltranic.mirrorhost.policy")},
    };
}

RootServicesInstaller::RootServicesInstaller(Layout layout, QList<Reload> reloads)
    : m_layout(std::move(layout)), m_reloads(std::move(reloads))
{
}

QStringList RootServicesInstaller::install() const
{
    QStringList failures;
    // cleanPath lets "/usr/" match too. With a destination root set, the copy is still made even
    // from the package prefix.
    if (QDir::cleanPath(m_layout.prefix) == kPackagePrefix && m_layout.destinationRoot.isEmpty())
        return failures;
    for (const File& file : files()) {
        QString failure;
        if (!installFile(file, &failure))
            failures.append(failure);
    }
    // Runs after the copies so that the reloads see the new files, and also when some copies
    // failed, since others may be in place.
    for (const Reload& reload : m_reloads) {
        QString failure;
        if (!reload(&failure))
            failures.append(failure);
    }
    return failures;
}

bool RootServicesInstaller::installFile(const File& file, QString* failure) const
{
    const QString source = QDir(m_layout.prefix).filePath(file.source);
    const QString destination = m_layout.destinationRoot + file.destination;
    QByteArray contents;
    // The order matters: a refused or unreadable source leaves no new folders behind. Under the
    // prefix /usr/local the activation file's source and destination are the same path, which
    // works because the contents are in memory before the replacement starts.
    return isTrusted(source, m_layout.owner, failure) && readFile(source, &contents, failure)
           && makeFolders(QFileInfo(destination).path(), failure) && replaceFile(destination, contents, failure);
}

bool RootServicesInstaller::isTrusted(const QString& path, uid_t owner, QString* failure)
{
    QString current = QDir::cleanPath(path);
    if (!current.startsWith(u'/')) {
        *failure = QStringLiteral("%1 is not an absolute path").arg(path);
        return false;
    }
    bool first = true;
    for (;;) {
        struct stat info {};
        // lstat reports a link as a link, so one at any level fails the regular-file or folder
        // test below.
        if (::lstat(QFile::encodeName(current).constData(), &info) != 0) {
            *failure = systemError(QStringLiteral("cannot inspect"), current);
            return false;
        }
        const bool expected = first ? S_ISREG(info.st_mode) : S_ISDIR(info.st_mode);
        // A folder that others may write is trusted only with the sticky bit (as /tmp): no one
        // may then replace what another owns in it.
        const bool othersWrite = (info.st_mode & (S_IWGRP | S_IWOTH)) && !(!first && (info.st_mode & S_ISVTX));
        // The file itself must belong to `owner`; folders may also be root's, so that a non-root
        // owner can have a prefix below root's "/".
        const bool ownerOk = info.st_uid == owner || (!first && info.st_uid == 0);
        if (!expected || !ownerOk || othersWrite) {
            *failure = QStringLiteral("%1 is not an installed file of this system: it must belong to root and "
                                      "no one else may change it")
                           .arg(path);
            return false;
        }
        if (current == QStringLiteral("/"))
            return true;
        current = QFileInfo(current).path();
        first = false;
    }
}

bool RootServicesInstaller::replaceFile(const QString& path, const QByteArray& contents, QString* failure)
{
    const QFileInfo target(path);
    const QByteArray folder = QFile::encodeName(target.path());
    // Creating, renaming and unlinking all go through this descriptor, so they act in the same
    // folder even if its path changes meanwhile.
    const int dir = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (dir < 0) {
        *failure = systemError(QStringLiteral("cannot open"), target.path());
        return false;
    }
    const QByteArray name = QFile::encodeName(target.fileName());
    QByteArray temporary;
    int fd = -1;
    // Only a name that is already taken leads to another try; any other error ends the loop at
    // once.
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        temporary = "." + name + "." + platform::paths::randomNameCharacters(kTemporaryNameLength).toLatin1();
        fd = ::openat(dir, temporary.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, kInstalledMode);
        if (fd < 0 && errno != EEXIST)
            break;
    }
    bool written = fd >= 0;
    // write() may take fewer bytes than asked: of 10 bytes it may take 6, and the next round
    // offers the remaining 4. Empty contents skip the loop and give an empty file.
    for (qsizetype done = 0; written && done < contents.size();) {
        const ssize_t n = ::write(fd, contents.constData() + done, size_t(contents.size() - done));
        written = n > 0;
        done += written ? n : 0;
    }
    // The umask narrows the mode given to openat (077 would leave 0600), so fchmod sets 0644
    // explicitly. fsync comes before the rename so that the final name doesn't appear ahead of its
    // data on disk.
    written = written && ::fchmod(fd, kInstalledMode) == 0 && ::fsync(fd) == 0;
    if (fd >= 0 && ::close(fd) != 0)
        written = false;
    written = written && ::renameat(dir, temporary.constData(), dir, name.constData()) == 0;
    if (!written) {
        *failure = systemError(QStringLiteral("cannot write"), path);
        if (fd >= 0)
            ::unlinkat(dir, temporary.constData(), 0);
    }
    ::close(dir);
    return written;
}
