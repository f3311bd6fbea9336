/*
 * Reads, copies, dates and removes local items, and takes a download from a temporary file to its
 * final place. Item types are judged with lstat, so a symbolic link is handled as itself, not as
 * what it points to. A download starts in createDownloadFileFor, which hands out an open file in
 * the destination's folder, nameless where possible, and ends in replaceItemWithFile, which gives
 * it the destination's name and permissions. The path handed out tells the two kinds apart for the
 * later calls. Failures return false, null or an empty map, with details in the optional error.
 */
#include "core/sync/QVLocalFiles.h"

#include "core/snapshot/FileAttributeKeys.h"
#include "core/util/FileUtilities.h"
#include "core/util/StringAdditions.h"
#include "platform/log/Log.h"
#include "platform/paths/Paths.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <algorithm>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr qint64 kNanosecondsPerMillisecond = 1'000'000;
// removeLeftoverDownloadFiles builds its pattern from this text, so the six X must stay together.
const QString kDownloadFileTemplate = QStringLiteral(".download_XXXXXX.crdownload");
constexpr mode_t kNewFileMode = 0666;
// An unnamed download file is readable by this user alone until it is put in place.
constexpr mode_t kUnnamedFileMode = 0600;
// Both a usable path to an open descriptor and the mark by which isUnnamedFilePath knows such a
// file. It holds only in this process and while the descriptor is open.
const QString kUnnamedFilePrefix = QStringLiteral("/proc/self/fd/");
constexpr mode_t kPermissionBits = 07777;
constexpr qint64 kMillisecondsPerSecond = 1000;

// Takes errno first, before building the text can change it. Callers must come here straight after
// the failed call or put errno back.
platform::Error systemError(const QString& what, const QString& path)
{
    const int code = errno;
    return platform::Error(QVLocalFiles::kErrorDomain, code,
                           QStringLiteral("%1 %2: %3").arg(what, path, QString::fromLocal8Bit(std::strerror(code))));
}

// Read once: no part of the services changes its umask, and reading it costs a
// read of /proc per downloaded file.
mode_t processUmask()
{
    static const mode_t mask = platform::paths::currentUmask();
    return mask;
}

void setError(platform::Error* error, const platform::Error& value)
{
    if (error)
        *error = value;
}

QString typeName(mode_t mode)
{
    if (S_ISDIR(mode))
        return NSFileTypeDirectory;
    if (S_ISLNK(mode))
        return NSFileTypeSymbolicLink;
    return S_ISREG(mode) ? NSFileTypeRegular : NSFileTypeUnknown;
}

bool isLink(const QString& path)
{
    struct stat status {};
    return ::lstat(QFile::encodeName(path).constData(), &status) == 0 && S_ISLNK(status.st_mode);
}

// An unnamed file in the folder, or nullptr where the file system makes none.
std::unique_ptr<QFile> createUnnamedFileIn(const QString& folder, QString* filePath, QString* watchedPath)
{
    // Without O_EXCL, which would forbid linkat from naming the file later. A file system that
    // lacks O_TMPFILE fails here, and the caller falls back to a named file.
    const int fd = ::open(QFile::encodeName(folder).constData(), O_TMPFILE | O_RDWR | O_CLOEXEC, kUnnamedFileMode);
    if (fd < 0)
        return nullptr;
    auto file = std::make_unique<QFile>();
    struct stat status {};
    // Once open succeeds the QFile owns the descriptor and closes it; until then it has to be
    // closed by hand. For descriptor 23 and inode 4711 in /home/u/Docs, the paths become
    // /proc/self/fd/23 and /home/u/Docs/#4711.
    if (::fstat(fd, &status) != 0 || !file->open(fd, QIODevice::ReadWrite, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return nullptr;
    }
    *filePath = kUnnamedFilePrefix + QString::number(fd);
    *watchedPath = folder + QStringLiteral("/#") + QString::number(status.st_ino);
    return file;
}

// A plain file of the same size and digest: what another download of the same
// file (or the user, byte for byte) put in place first.
bool holdsSameBytes(const QString& file, const QString& other)
{
    const QFileInfo left(file);
    const QFileInfo right(other);
    if (!right.isFile() || right.isSymLink() || left.size() != right.size())
        return false;
    // Digests are read only after the sizes agree. An empty digest never counts as equal, so two
    // failed results cannot pass for the same file.
    const QString digest = sha1EncodeFileAtPath(file);
    return !digest.isEmpty() && digest == sha1EncodeFileAtPath(other);
}

// Checks the text alone, without touching the disk. "/a//b", "/a/" and "/a/../b" all fail; "/"
// needs its own case because splitting the rest of it gives one empty component. A null character
// would cut the path short in system calls.
bool hasOnlyPlainComponents(const QString& path)
{
    if (!path.startsWith(QLatin1Char('/')) || path.contains(QChar(0)))
        return false;
    if (path == QLatin1String("/"))
        return true;
    const QStringList components = path.mid(1).split(QLatin1Char('/'));
    return std::none_of(components.cbegin(), components.cend(), [](const QString& component) {
        return component.isEmpty() || component == QLatin1String(".") || component == QLatin1String("..");
    });
}

} // namespace

QVariantMap QVLocalFiles::attributesOfItemAtPath(const QString& path, platform::Error* error)
{
    struct stat status {};
    if (path.isEmpty() || ::lstat(QFile::encodeName(path).constData(), &status) != 0) {
        setError(error, systemError(QStringLiteral("cannot read the attributes of"), path));
        return {};
    }
    // Cut, not rounded, to milliseconds: 1700000000 s and 123456789 ns give 1700000000123.
    const qint64 milliseconds = qint64(status.st_mtim.tv_sec) * kMillisecondsPerSecond +
                                status.st_mtim.tv_nsec / kNanosecondsPerMillisecond;
    return {{NSFileType, typeName(status.st_mode)},
            {NSFileSize, qint64(status.st_size)},
            {NSFileModificationDate, QDateTime::fromMSecsSinceEpoch(milliseconds, Qt::UTC)}};
}

// A link whose target is missing still exists here, since lstat looks at the link.
bool QVLocalFiles::itemExists(const QString& path)
{
    struct stat status {};
    return !path.isEmpty() && ::lstat(QFile::encodeName(path).constData(), &status) == 0;
}

bool QVLocalFiles::isDirectory(const QVariantMap& attributes)
{
    return attributes.value(NSFileType).toString() == NSFileTypeDirectory;
}

bool QVLocalFiles::isSymbolicLink(const QVariantMap& attributes)
{
    return attributes.value(NSFileType).toString() == NSFileTypeSymbolicLink;
}

// An item that is already absent counts as a failure. A folder goes with its contents, and one
// that fails part way has already lost whatever could be removed.
bool QVLocalFiles::removeItemAtPath(const QString& path, platform::Error* error)
{
    struct stat status {};
    if (::lstat(QFile::encodeName(path).constData(), &status) != 0) {
        setError(error, systemError(QStringLiteral("cannot remove"), path));
        return false;
    }
    // QDir removes links inside the folder without following them.
    const bool removed = S_ISDIR(status.st_mode) ? QDir(path).removeRecursively()
                                                 : ::unlink(QFile::encodeName(path).constData()) == 0;
    if (!removed)
        setError(error, systemError(QStringLiteral("cannot remove"), path));
    return removed;
}

// Never overwrites: an existing target is an error. Folders are copied by recursion, which stops
// at the first failure and leaves in place what was copied so far.
bool QVLocalFiles::copyItemAtPath(const QString& from, const QString& to, platform::Error* error)
{
    const QByteArray source = QFile::encodeName(from);
    const QByteArray target = QFile::encodeName(to);
    struct stat status {};
    if (::lstat(source.constData(), &status) != 0) {
        setError(error, systemError(QStringLiteral("cannot copy"), from));
        return false;
    }
    if (itemExists(to)) {
        // The lstat in itemExists succeeded and so left no errno; it is set for systemError to
        // report.
        errno = EEXIST;
        setError(error, systemError(QStringLiteral("cannot copy onto"), to));
        return false;
    }
    if (S_ISLNK(status.st_mode)) {
        // The link's text as it stands, relative or not: the copy points where the original does.
        QByteArray linked(qsizetype(status.st_size) + 1, Qt::Uninitialized);
        // The spare byte shows whether the text fitted: "../a" has 4 bytes, so the buffer has 5
        // and a result of 4 is whole. A result of 5 means the link grew after lstat and may be
        // cut, so it is not used. readlink adds no terminator; truncate does.
        const ssize_t length = ::readlink(source.constData(), linked.data(), size_t(linked.size()));
        if (length >= 0 && length < linked.size()) {
            linked.truncate(qsizetype(length));
            if (::symlink(linked.constData(), target.constData()) == 0)
                return true;
        }
    } else if (S_ISREG(status.st_mode)) {
        QFile file(from);
        if (file.copy(to))
            return true;
        setError(error, platform::Error(kErrorDomain, EIO, QStringLiteral("cannot copy %1: %2").arg(from, file.errorString())));
        return false;
    } else if (S_ISDIR(status.st_mode)) {
        if (::mkdir(target.constData(), status.st_mode & kPermissionBits) != 0) {
            setError(error, systemError(QStringLiteral("cannot create the folder"), to));
            return false;
        }
        // Hidden and System bring in dot files, broken links and special files. A FIFO therefore
        // fails the copy with ENOTSUP instead of being silently left out.
        const QStringList names = QDir(from).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
        return std::all_of(names.cbegin(), names.cend(), [&](const QString& name) {
            return copyItemAtPath(from + QLatin1Char('/') + name, to + QLatin1Char('/') + name, error);
        });
    } else {
        errno = ENOTSUP;
    }
    setError(error, systemError(QStringLiteral("cannot copy"), from));
    return false;
}

bool QVLocalFiles::createDirectoryAtPath(const QString& path, platform::Error* error)
{
    if (!path.isEmpty() && QDir().mkpath(path))
        return true;
    setError(error, systemError(QStringLiteral("cannot create the folder"), path));
    return false;
}

bool QVLocalFiles::setModificationDate(const QString& path, const QDateTime& date, platform::Error* error)
{
    // The only link followed: the one that reaches an unnamed file.
    if (isUnnamedFilePath(path) ? utimesFileAtPath(path, date) : lutimesItemAtPath(path, date))
        return true;
    setError(error, platform::Error(kErrorDomain, EINVAL, QStringLiteral("cannot set the date of %1").arg(path)));
    return false;
}

// For root /home/u/Q and path /home/u/Q/a/b/c.txt, looks for links at /home/u/Q/a/b and
// /home/u/Q/a, then stops. The root itself may be reached through a link. The last component is
// not looked at either: a rename onto a link replaces the link.
bool QVLocalFiles::isConfinedBelow(const QString& root, const QString& path)
{
    if (!hasOnlyPlainComponents(path) || root.isEmpty() || !isChildOfPath(path, root))
        return false;
    const QString standardRoot = standardizedPath(root);
    for (QString folder = QFileInfo(path).path(); isChildOfPath(folder, standardRoot) && folder != standardRoot;
         folder = QFileInfo(folder).path()) {
        if (isLink(folder)) {
            QV_LOG("Refusing to write %s through the link %s", qPrintable(path), qPrintable(folder));
            return false;
        }
    }
    return true;
}

std::unique_ptr<QFile> QVLocalFiles::createDownloadFileBeside(const QString& destination, QString* filePath)
{
    // The same folder keeps the later rename within one file system, where it replaces the
    // destination in one step.
    const QString folder = QFileInfo(destination).path();
    return fileHandleWithTempPath(folder + QLatin1Char('/') + kDownloadFileTemplate, filePath);
}

std::unique_ptr<QFile> QVLocalFiles::createDownloadFileFor(const QString& destination, QString* filePath,
                                                           QString* watchedPath)
{
    // linkat cannot replace an existing name but rename can, so a destination that is already
    // there gets a named file.
    if (!itemExists(destination)) {
        if (std::unique_ptr<QFile> unnamed = createUnnamedFileIn(QFileInfo(destination).path(), filePath, watchedPath))
            return unnamed;
    }
    std::unique_ptr<QFile> named = createDownloadFileBeside(destination, filePath);
    if (named)
        *watchedPath = *filePath;
    return named;
}

bool QVLocalFiles::isUnnamedFilePath(const QString& path)
{
    return path.startsWith(kUnnamedFilePrefix);
}

// An unnamed file has nothing to remove; it vanishes when its last descriptor closes.
void QVLocalFiles::removeDownloadFile(const QString& path)
{
    if (!path.isEmpty() && !isUnnamedFilePath(path))
        QFile::remove(path);
}

QString QVLocalFiles::currentPathOf(const QFile& file, const QString& opened)
{
    // An unnamed file has no place to follow: it goes wherever its handle is linked.
    if (file.handle() < 0 || isUnnamedFilePath(opened))
        return opened;
    // The descriptor's link follows the file when a folder above it is renamed: opened as
    // /home/u/A/.download_x1Y2z3.crdownload, it reads /home/u/B/.download_x1Y2z3.crdownload once A
    // became B. A deleted file or one with a changed name keeps the opened path.
    const QString now = QFile::symLinkTarget(kUnnamedFilePrefix + QString::number(file.handle()));
    if (now.isEmpty() || now.endsWith(QLatin1String(" (deleted)")) || QFileInfo(now).fileName() != QFileInfo(opened).fileName())
        return opened;
    return now;
}

// Goes by name alone, so it must not run while named downloads are under way in the folder: it
// would remove them too. Linked folders are not entered.
int QVLocalFiles::removeLeftoverDownloadFiles(const QString& folder)
{
    // The whole name must match: .download_aB3xY9.crdownload does, .download_notes.txt does not,
    // though the iterator's coarser filter lets both through.
    static const QRegularExpression kLeftover(
        QRegularExpression::anchoredPattern(QRegularExpression::escape(kDownloadFileTemplate).replace("XXXXXX", "[A-Za-z0-9]{6}")));
    int removed = 0;
    QDirIterator it(folder, {QStringLiteral(".download_*")}, QDir::Files | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        if (!kLeftover.match(it.fileName()).hasMatch() || it.fileInfo().isSymLink())
            continue;
        if (QFile::remove(path))
            ++removed;
        else
            QV_LOG("A download file left by an earlier run cannot be removed: %s", qPrintable(path));
    }
    return removed;
}

bool QVLocalFiles::replaceItemWithFile(const QString& file, const QString& destination, platform::Error* error)
{
    const QByteArray target = QFile::encodeName(destination);
    struct stat existing {};
    const bool exists = ::lstat(target.constData(), &existing) == 0;
    if (exists && S_ISDIR(existing.st_mode)) {
        setError(error, platform::Error(kErrorDomain, EISDIR, QStringLiteral("%1 is a folder").arg(destination)));
        return false;
    }
    // A plain file being replaced passes on its permissions, such as 0640. Anything else gets
    // those of a new file: with umask 022, 0666 becomes 0644.
    const mode_t mode = exists && S_ISREG(existing.st_mode) ? (existing.st_mode & kPermissionBits)
                                                            : (kNewFileMode & ~processUmask());
    const QByteArray source = QFile::encodeName(file);
    // Done before the file is placed, so it never shows under its final name with the temporary
    // permissions.
    if (::chmod(source.constData(), mode) != 0) {
        setError(error, systemError(QStringLiteral("cannot set the permissions of the download of"), destination));
        return false;
    }
    // AT_SYMLINK_FOLLOW makes linkat name the open file behind the /proc link, not the link
    // itself.
    const bool placed = isUnnamedFilePath(file)
                            ? ::linkat(AT_FDCWD, source.constData(), AT_FDCWD, target.constData(), AT_SYMLINK_FOLLOW) == 0
                            : ::rename(source.constData(), target.constData()) == 0;
    // Saved because comparing the files below may change errno; it is put back for systemError.
    const int linkError = errno;
    // An unnamed file meets EEXIST when something took the name after createDownloadFileFor found
    // it free. Equal bytes count as success, and different ones leave the existing file untouched.
    if (!placed && linkError == EEXIST && holdsSameBytes(file, destination)) {
        QV_LOG("%s came meanwhile with the same bytes; it stays as it is", qPrintable(destination));
        return true;
    }
    if (!placed) {
        errno = linkError;
        setError(error, systemError(QStringLiteral("cannot move the download to"), destination));
        return false;
    }
    return true;
}
