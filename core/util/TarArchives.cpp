// Tar archives of folders (libarchive): pax written, tar and GNU tar read.
#include "core/util/FileUtilities.h"

#include "platform/log/Log.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>

#include <archive.h>
#include <archive_entry.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <map>
#include <memory>
#include <utility>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr size_t kFileReadBlock = 8192;
constexpr size_t kArchiveReadBlock = 2048;
// Real folders, links and files with their times and permission bits; never
// through a link, never above the destination.
constexpr int kExtractFlags = ARCHIVE_EXTRACT_TIME | ARCHIVE_EXTRACT_PERM | ARCHIVE_EXTRACT_SECURE_NODOTDOT
    | ARCHIVE_EXTRACT_SECURE_SYMLINKS;

struct ArchiveWriteDeleter {
    void operator()(archive* a) const { archive_write_free(a); }
};
struct ArchiveReadDeleter {
    void operator()(archive* a) const { archive_read_free(a); }
};
struct EntryDeleter {
    void operator()(archive_entry* e) const { archive_entry_free(e); }
};
using ArchiveWriter = std::unique_ptr<archive, ArchiveWriteDeleter>;
using ArchiveReader = std::unique_ptr<archive, ArchiveReadDeleter>;
using Entry = std::unique_ptr<archive_entry, EntryDeleter>;

QByteArray linkTarget(const QByteArray& path, off_t announcedLength)
{
    // The announced length may be 0 (some file systems); grow until it fits.
    QByteArray buffer(qMax<qsizetype>(qsizetype(announcedLength) + 1, 256), Qt::Uninitialized);
    for (;;) {
        const ssize_t length = ::readlink(path.constData(), buffer.data(), size_t(buffer.size()));
        if (length < 0)
            return {};
        if (length < buffer.size())
            return buffer.left(length);
        buffer.resize(buffer.size() * 2);
    }
}

bool writeFileData(archive* writer, const QByteArray& path)
{
    QFile file(QFile::decodeName(path));
    if (!file.open(QIODevice::ReadOnly))
        return false;
    std::array<char, kFileReadBlock> block {};
    for (;;) {
        const qint64 read = file.read(block.data(), block.size());
        if (read < 0)
            return false;
        if (read == 0)
            return true;
        if (archive_write_data(writer, block.data(), size_t(read)) < 0)
            return false;
    }
}

// The entry names of the files with several names, by device and inode: the
// first name of such a file carries its data, each later one is written as a
// hard link to it, so the archive holds the file once and restores one file.
using FirstNames = std::map<std::pair<dev_t, ino_t>, QByteArray>;

// Writes one item; false when it could not be archived.
bool writeItem(archive* writer, const QByteArray& path, const QByteArray& entryName, FirstNames& firstNames)
{
    struct stat info {};
    if (::lstat(path.constData(), &info) != 0)
        return false;
    Entry entry(archive_entry_new());
    archive_entry_copy_pathname(entry.get(), entryName.constData());
    archive_entry_set_perm(entry.get(), info.st_mode & 07777);
    archive_entry_set_mtime(entry.get(), info.st_mtim.tv_sec, info.st_mtim.tv_nsec);
    if (S_ISREG(info.st_mode) && info.st_nlink > 1) {
        const auto [first, isFirst] = firstNames.try_emplace({info.st_dev, info.st_ino}, entryName);
        if (!isFirst) {
            archive_entry_set_filetype(entry.get(), AE_IFREG);
            archive_entry_copy_hardlink(entry.get(), first->second.constData());
            archive_entry_set_size(entry.get(), 0);
            return archive_write_header(writer, entry.get()) >= ARCHIVE_WARN;
        }
    }
    if (S_ISDIR(info.st_mode)) {
        archive_entry_set_filetype(entry.get(), AE_IFDIR);
    } else if (S_ISLNK(info.st_mode)) {
        const QByteArray target = linkTarget(path, info.st_size);
        if (target.isEmpty())
            return false;
        archive_entry_set_filetype(entry.get(), AE_IFLNK);
        archive_entry_copy_symlink(entry.get(), target.constData());
    } else if (S_ISREG(info.st_mode)) {
        archive_entry_set_filetype(entry.get(), AE_IFREG);
        archive_entry_set_size(entry.get(), info.st_size);
    } else {
        // Pipes, sockets and devices have no place in an upload.
        QV_LOG("skipping special file %s", path.constData());
        return true;
    }
    if (archive_write_header(writer, entry.get()) < ARCHIVE_WARN)
        return false;
    return !S_ISREG(info.st_mode) || writeFileData(writer, path);
}

// True when an entry name stays inside the destination: relative, without "..".
bool isConfinedEntryName(const QByteArray& name)
{
    if (name.isEmpty() || name.startsWith('/'))
        return false;
    for (const QByteArray& component : name.split('/')) {
        if (component == "..")
            return false;
    }
    return true;
}

void logReadError(archive* reader, int result, const QString& archivePath)
{
    QV_LOG("Error[%d:%s] while reading from archive %s", result, archive_error_string(reader),
           qUtf8Printable(archivePath));
}

// Files, folders and links only: never device nodes or pipes. A second name
// for a file (a hard link) may come with any type bits.
bool isExtractableType(archive_entry* entry)
{
    const mode_t type = archive_entry_filetype(entry);
    return archive_entry_hardlink(entry) || type == AE_IFREG || type == AE_IFDIR || type == AE_IFLNK;
}

// A hard link's target must be a file already inside the destination (one
// the archive made earlier): never a folder, nothing absent, and nothing
// reached through a link out of the destination.
bool isExtractedFile(const QByteArray& target, const QByteArray& destination)
{
    struct stat info {};
    if (::lstat(target.constData(), &info) != 0 || !S_ISREG(info.st_mode))
        return false;
    const QByteArray real = QFile::encodeName(QFileInfo(QFile::decodeName(target)).canonicalFilePath());
    return real.startsWith(destination + '/');
}

// Points the entry (and its hard-link target) below the destination; false
// when a name would lead out of it or the entry is of a kind not extracted.
bool confineEntry(archive_entry* entry, const QByteArray& destination)
{
    const QByteArray name = archive_entry_pathname(entry);
    if (!isConfinedEntryName(name) || !isExtractableType(entry))
        return false;
    archive_entry_copy_pathname(entry, (destination + '/' + name).constData());
    if (const char* hardlink = archive_entry_hardlink(entry)) {
        const QByteArray target = destination + '/' + hardlink;
        if (!isConfinedEntryName(hardlink) || !isExtractedFile(target, destination))
            return false;
        archive_entry_copy_hardlink(entry, target.constData());
    }
    return true;
}

bool copyEntryData(archive* reader, archive* writer)
{
    const void* block = nullptr;
    size_t size = 0;
    la_int64_t offset = 0;
    for (;;) {
        const int result = archive_read_data_block(reader, &block, &size, &offset);
        if (result == ARCHIVE_EOF)
            return true;
        if (result < ARCHIVE_WARN || archive_write_data_block(writer, block, size, offset) < ARCHIVE_WARN)
            return false;
    }
}

// Extracts one entry; false (after logging) when it was refused or failed.
bool extractEntry(archive* reader, archive* writer, archive_entry* entry, const QByteArray& destination,
                  const QString& archivePath)
{
    const QByteArray name = archive_entry_pathname(entry);
    if (!confineEntry(entry, destination) || archive_write_header(writer, entry) < ARCHIVE_WARN) {
        QV_LOG("Unable to extract entry %s to %s", name.constData(), destination.constData());
        return false;
    }
    const bool copied = archive_entry_size(entry) <= 0 || copyEntryData(reader, writer);
    if (!copied || archive_write_finish_entry(writer) < ARCHIVE_WARN) {
        QV_LOG("Error[%d:%s] during archive extraction (%s).", archive_errno(writer),
               archive_error_string(writer), qUtf8Printable(archivePath));
        return false;
    }
    return true;
}

} // namespace

bool tarArchiveAtPath(const QString& folder, const QString& archivePath)
{
    ArchiveWriter writer(archive_write_new());
    archive_write_set_format_pax_restricted(writer.get());
    if (archive_write_open_filename(writer.get(), QFile::encodeName(archivePath).constData()) != ARCHIVE_OK) {
        QV_LOG("cannot write archive %s: %s", qUtf8Printable(archivePath), archive_error_string(writer.get()));
        return false;
    }
    // Absolute, so that entry names come out relative to the folder itself
    // whatever the current folder.
    const QString top = QFileInfo(folder).absoluteFilePath();
    const QDir root(top);
    bool allWritten = true;
    FirstNames firstNames;
    QDirIterator it(top, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        if (!writeItem(writer.get(), QFile::encodeName(path), QFile::encodeName(root.relativeFilePath(path)),
                       firstNames)) {
            QV_LOG("cannot archive %s: %s", qUtf8Printable(path), archive_error_string(writer.get()));
            allWritten = false;
        }
    }
    const bool closed = archive_write_close(writer.get()) == ARCHIVE_OK;
    return allWritten && closed;
}

bool untarArchiveAtPath(const QString& archivePath, const QString& folder)
{
    if (!QDir().mkpath(folder)) {
        QV_LOG("Unable to create directory at path: %s", qUtf8Printable(folder));
        return false;
    }
    // A destination without links in its own path, so that the link checks
    // below only ever concern what the archive creates.
    const QByteArray destination = QFile::encodeName(QFileInfo(folder).canonicalFilePath());

    ArchiveReader reader(archive_read_new());
    archive_read_support_format_gnutar(reader.get());
    archive_read_support_format_tar(reader.get());
    if (archive_read_open_filename(reader.get(), QFile::encodeName(archivePath).constData(), kArchiveReadBlock)
        != ARCHIVE_OK) {
        QV_LOG("An error occurred while reading from file %s. Aborting.", qUtf8Printable(archivePath));
        return false;
    }
    ArchiveWriter writer(archive_write_disk_new());
    archive_write_disk_set_options(writer.get(), kExtractFlags);

    for (;;) {
        archive_entry* entry = nullptr;
        const int result = archive_read_next_header(reader.get(), &entry);
        if (result == ARCHIVE_EOF)
            break;
        if (result < ARCHIVE_WARN) {
            logReadError(reader.get(), result, archivePath);
            return false;
        }
        if (!extractEntry(reader.get(), writer.get(), entry, destination, archivePath))
            return false;
    }
    // Closing applies the deferred folder times and permissions.
    return archive_write_close(writer.get()) == ARCHIVE_OK;
}
