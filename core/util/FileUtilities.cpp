// Folder sizes, listings, time stamps, digests, the host identifier and
// temporary files. gzip, tar and librsync live in their own sources.
#include "core/util/FileUtilities.h"

#include "core/util/StringAdditions.h"
#include "core/util/TempTemplate.h"
#include "platform/log/Log.h"

#include <QDir>
#include <QUuid>

#include <mbedtls/md.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr qsizetype kDigestReadBlock = 64 * 1024;
constexpr long kNanosecondsPerMillisecond = 1000000;
constexpr int kUuidLength = 16;

// Places the machine id is kept, in order of preference.
const std::array<const char*, 2> kMachineIdFiles = {"/etc/machine-id", "/var/lib/dbus/machine-id"};
// Mixed with the machine id so this application's identifier cannot be
// traced back to it or matched with other programs' identifiers.
const QByteArray kHostIdentifierApplicationKey = QByteArrayLiteral("com.veltranic.QuarnDrive-Vask.host-uuid");

QString digestOfFile(const QString& path, mbedtls_md_type_t type)
{
    // Read without the file's own buffer into one on the stack: every
    // downloaded file is digested, and a block taken from the heap for each
    // read made the transfer threads queue for the allocator.
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
        return {};
    const mbedtls_md_info_t* info = mbedtls_md_info_from_type(type);
    mbedtls_md_context_t context;
    mbedtls_md_init(&context);
    bool ok = mbedtls_md_setup(&context, info, 0) == 0 && mbedtls_md_starts(&context) == 0;
    std::array<char, kDigestReadBlock> block;
    qint64 got = 0;
    while (ok && (got = file.read(block.data(), qint64(block.size()))) > 0)
        ok = mbedtls_md_update(&context, reinterpret_cast<const unsigned char*>(block.data()), size_t(got)) == 0;
    ok = ok && got == 0;
    std::array<unsigned char, MBEDTLS_MD_MAX_SIZE> digest {};
    ok = ok && mbedtls_md_finish(&context, digest.data()) == 0;
    const int length = mbedtls_md_get_size(info);
    mbedtls_md_free(&context);
    if (!ok)
        return {};
    return QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(digest.data()), length).toHex());
}

// The 16 bytes of the machine id, or empty when the machine has none.
QByteArray machineId()
{
    for (const char* name : kMachineIdFiles) {
        QFile file(QString::fromLatin1(name));
        if (!file.open(QIODevice::ReadOnly))
            continue;
        const QByteArray hex = file.readLine().trimmed();
        const QByteArray bytes = QByteArray::fromHex(hex);
        if (hex.size() == 2 * kUuidLength && bytes.size() == kUuidLength)
            return bytes;
    }
    return {};
}

bool setTimesAtPath(const QString& path, const QDateTime& date, int flags)
{
    if (!date.isValid())
        return false;
    const qint64 milliseconds = date.toMSecsSinceEpoch();
    const qint64 seconds = milliseconds >= 0 ? milliseconds / 1000 : -((-milliseconds + 999) / 1000);
    const qint64 remainder = milliseconds - seconds * 1000;
    struct timespec times[2];
    times[0].tv_sec = time_t(seconds);
    times[0].tv_nsec = long(remainder) * kNanosecondsPerMillisecond;
    times[1] = times[0];
    if (::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, flags) != 0) {
        QV_LOG("cannot set the times of %s: %s", qUtf8Printable(path), std::strerror(errno));
        return false;
    }
    return true;
}

} // namespace

quint64 sizeOfItemAtPath(const QString& path)
{
    namespace fs = std::filesystem;
    if (path.isEmpty())
        return 0;
    const fs::path root(QFile::encodeName(path).toStdString());
    std::error_code error;
    if (!fs::is_directory(fs::symlink_status(root, error)))
        return 0;
    quint64 total = 0;
    fs::recursive_directory_iterator it(root, fs::directory_options::skip_permission_denied, error);
    // An error part-way ends the walk with the sum so far.
    for (; !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
        std::error_code entryError;
        if (it->is_regular_file(entryError) && !it->is_symlink(entryError)) {
            const auto size = it->file_size(entryError);
            if (!entryError)
                total += size;
        }
    }
    return total;
}

QStringList directoriesAtPath(const QString& folder)
{
    QStringList paths;
    const QDir dir(folder);
    for (const QString& name : dir.entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::NoSymLinks, QDir::Name))
        paths << dir.filePath(name);
    return paths;
}

bool lutimesItemAtPath(const QString& path, const QDateTime& date)
{
    return setTimesAtPath(path, date, AT_SYMLINK_NOFOLLOW);
}

bool utimesFileAtPath(const QString& path, const QDateTime& date)
{
    return setTimesAtPath(path, date, 0);
}

QString md5EncodeFileAtPath(const QString& path)
{
    return digestOfFile(path, MBEDTLS_MD_MD5);
}

QString sha1EncodeFileAtPath(const QString& path)
{
    return digestOfFile(path, MBEDTLS_MD_SHA1);
}

QString stringWithCurrentHostUUID()
{
    const QByteArray id = machineId();
    if (id.isEmpty()) {
        QV_LOG("this machine has no machine id");
        return {};
    }
    std::array<unsigned char, 32> mac {};
    const int result = mbedtls_md_hmac(mbedtls_md_info_from_type(MBEDTLS_MD_SHA256),
                                       reinterpret_cast<const unsigned char*>(id.constData()), size_t(id.size()),
                                       reinterpret_cast<const unsigned char*>(kHostIdentifierApplicationKey.constData()),
                                       size_t(kHostIdentifierApplicationKey.size()), mac.data());
    if (result != 0)
        return {};
    // A random-kind (version 4) UUID, as machine-derived application ids are.
    mac[6] = (mac[6] & 0x0f) | 0x40;
    mac[8] = (mac[8] & 0x3f) | 0x80;
    const QUuid uuid = QUuid::fromRfc4122(QByteArrayView(reinterpret_cast<const char*>(mac.data()), kUuidLength));
    return uuid.toString(QUuid::WithoutBraces).toUpper();
}

QStringList filesExistAtPath(const QString& folder, const QString& pattern)
{
    QStringList paths;
    const QDir dir(folder);
    const auto filter = QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot;
    for (const QString& name : dir.entryList(filter, QDir::Name)) {
        if (matchesPattern(name, pattern))
            paths << dir.filePath(name);
    }
    return paths;
}

std::unique_ptr<QFile> fileHandleWithTempPath(const QString& templatePath, QString* computedPath)
{
    const QString target = util::temp::privateTemplatePath(templatePath);
    // The run of X is looked for in the file name only: the folder (the
    // private temporary folder, for one) may hold an X of its own.
    const qsizetype nameStart = target.lastIndexOf(QLatin1Char('/')) + 1;
    const StringRange run = rangeOfOccurrenciesOfRepeatedString(target.mid(nameStart), QStringLiteral("X"));
    QByteArray name = QFile::encodeName(target);
    int fd = -1;
    if (run.found()) {
        const qsizetype runEnd = nameStart + run.location + run.length;
        const int suffixLength = int(QFile::encodeName(target.mid(runEnd)).size());
        fd = ::mkostemps(name.data(), suffixLength, O_CLOEXEC);
    }
    if (fd < 0) {
        QV_LOG("Unable to open file descriptor for temp path '%s'", qUtf8Printable(templatePath));
        return nullptr;
    }
    auto file = std::make_unique<QFile>();
    if (!file->open(fd, QIODevice::ReadWrite, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return nullptr;
    }
    if (computedPath)
        *computedPath = QFile::decodeName(name);
    return file;
}
