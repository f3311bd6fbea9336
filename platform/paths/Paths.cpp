/*
 * Finds the user's folders from the environment and creates private files and folders. The XDG
 * lookups share environmentFolder and keep nothing between calls. Both createPrivateTemporary
 * functions first call privateTemporary, which makes and checks the common folder each time, and
 * then try random names until one is new. Failure is reported as an empty string, -1 or false, so
 * callers have to test the result.
 */
#include "platform/paths/Paths.h"

#include "platform/log/Log.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QFileInfo>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform::paths {

namespace {

constexpr mode_t kPrivateFolderMode = 0700;
// Bounds the retries when a random name is already taken.
constexpr int kRandomNameAttempts = 100;

QString environmentFolder(const char* variable, const QString& fallbackUnderHome)
{
    const QByteArray value = qgetenv(variable);
    // XDG says relative values are invalid and must be ignored.
    if (!value.isEmpty() && value.startsWith('/'))
        return QDir::cleanPath(QString::fromLocal8Bit(value));
    return QDir::cleanPath(home() + QLatin1Char('/') + fallbackUnderHome);
}

// True when `path` is a real folder of ours that nobody else may enter.
bool isPrivateFolder(const QByteArray& path)
{
    struct stat info {};
    // lstat does not follow a link, so a link to a folder is judged as a link and refused.
    if (::lstat(path.constData(), &info) != 0)
        return false;
    // The mask 077 covers all group and other bits: mode 0700 passes, 0750 does not.
    return S_ISDIR(info.st_mode) && info.st_uid == ::geteuid()
        && (info.st_mode & 077) == 0;
}

constexpr qsizetype kRandomNameLength = 12;

} // namespace

QString randomNameCharacters(qsizetype count)
{
    static const char kAlphabet[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    QString text;
    text.reserve(count);
    // The size less one leaves out the string's closing NUL, so only the 62 letters and digits can
    // be drawn.
    for (qsizetype i = 0; i < count; ++i)
        text += QLatin1Char(kAlphabet[arc4random_uniform(sizeof(kAlphabet) - 1)]);
    return text;
}

QString home()
{
    const QByteArray value = qgetenv("HOME");
    // An unset and an empty HOME are treated alike.
    return value.isEmpty() ? QDir::homePath() : QDir::cleanPath(QString::fromLocal8Bit(value));
}

QString applicationSupport()
{
    return environmentFolder("XDG_DATA_HOME", QStringLiteral(".local/share"));
}

QString caches()
{
    return environmentFolder("XDG_CACHE_HOME", QStringLiteral(".cache"));
}

QString preferences()
{
    return environmentFolder("XDG_CONFIG_HOME", QStringLiteral(".config"));
}

QString state()
{
    return environmentFolder("XDG_STATE_HOME", QStringLiteral(".local/state"));
}

QString documents()
{
    return QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
}

QStringList documentsLocations()
{
    return QStandardPaths::standardLocations(QStandardPaths::DocumentsLocation);
}

mode_t currentUmask()
{
    // Used when /proc is not mounted: the common default.
    constexpr mode_t kFallbackUmask = 022;
    // umask() can report the mask only by setting a new one, which would briefly affect files that
    // other threads create; reading it from /proc avoids that.
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return kFallbackUmask;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("Umask:")) {
            bool ok = false;
            // Skips the six characters of "Umask:" and reads the rest as octal, so "0022" gives
            // 18, which is 022. A value that does not parse leads to the fallback.
            const uint mask = line.mid(6).trimmed().toUInt(&ok, 8);
            if (ok)
                return static_cast<mode_t>(mask);
        }
    }
    return kFallbackUmask;
}

QString temporary()
{
    return QDir::tempPath();
}

QString privateTemporary()
{
    QString base;
    const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
    // The runtime folder is used only if it is already private. The system temporary folder may be
    // shared between users, so there the user id becomes part of the name.
    if (!runtime.isEmpty() && isPrivateFolder(runtime))
        base = QString::fromLocal8Bit(runtime) + QStringLiteral("/quarndrive-vask");
    else
        base = temporary() + QStringLiteral("/quarndrive-vask-%1").arg(::geteuid());

    const QByteArray encoded = QFile::encodeName(base);
    // An existing item is not an error here, since an earlier call may have made the folder.
    if (::mkdir(encoded.constData(), kPrivateFolderMode) != 0 && errno != EEXIST) {
        QV_LOG("cannot create private temporary folder %s: %s", encoded.constData(),
               std::strerror(errno));
        return {};
    }
    // Checked after mkdir, so the test covers whatever now stands at the name, whether just made
    // or found there.
    if (!isPrivateFolder(encoded)) {
        QV_LOG("refusing private temporary folder %s: not a private folder of this user",
               encoded.constData());
        return {};
    }
    return base;
}

int createPrivateTemporaryFile(const QString& prefix, const QString& suffix, QString* path)
{
    const QString folder = privateTemporary();
    if (folder.isEmpty())
        return -1;
    for (int attempt = 0; attempt < kRandomNameAttempts; ++attempt) {
        const QString candidate = folder + QLatin1Char('/') + prefix + randomNameCharacters(kRandomNameLength) + suffix;
        // O_EXCL makes the test for a free name and the creation one step, so an existing file is
        // never opened. O_CLOEXEC keeps the descriptor from programs started later. The caller
        // owns the descriptor and has to close it.
        const int fd = ::open(QFile::encodeName(candidate).constData(),
                              O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd >= 0) {
            // path may be null, in which case the caller gets only the descriptor.
            if (path)
                *path = candidate;
            return fd;
        }
        // Only a taken name is worth another try; an error such as a full disk would come back for
        // every name.
        if (errno != EEXIST)
            break;
    }
    QV_LOG("cannot create a temporary file: %s", std::strerror(errno));
    return -1;
}

QString createPrivateTemporaryFolder(const QString& prefix)
{
    const QString folder = privateTemporary();
    if (folder.isEmpty())
        return {};
    for (int attempt = 0; attempt < kRandomNameAttempts; ++attempt) {
        const QString candidate = folder + QLatin1Char('/') + prefix + randomNameCharacters(kRandomNameLength);
        // mkdir fails when anything already has the name, so success means the folder is new.
        if (::mkdir(QFile::encodeName(candidate).constData(), kPrivateFolderMode) == 0)
            return candidate;
        if (errno != EEXIST)
            break;
    }
    QV_LOG("cannot create a temporary folder: %s", std::strerror(errno));
    return {};
}

bool ensureFolder(const QString& path)
{
    // Cleaning drops a trailing "/", which would otherwise make the folder look like its own
    // parent.
    const QString clean = QDir::cleanPath(path);
    if (clean.isEmpty())
        return false;
    // isDir follows links, so a link to a folder counts as the folder.
    if (QFileInfo(clean).isDir())
        return true;
    const QString parent = QFileInfo(clean).path();
    // Parents come first: for /a/b/c with only /a present, the calls descend to /a, then make b
    // and c on the way back. The root is its own parent, which ends the recursion.
    if (parent != clean && !ensureFolder(parent))
        return false;
    if (::mkdir(QFile::encodeName(clean).constData(), kPrivateFolderMode) == 0)
        return true;
    // Another thread or process may have made it meanwhile.
    return errno == EEXIST && QFileInfo(clean).isDir();
}

} // namespace platform::paths
