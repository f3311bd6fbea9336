/*
 * Adds up the sizes of the regular files in a directory tree and optionally counts its entries.
 * The public method converts the Qt strings and hands a set of exclusions to folderSize, which
 * lists one folder, settles each entry's kind and recurses into directories. Sizes come back as
 * return values, while the count is added to the caller's counter, which is not reset first.
 */
#include "core/snapshot/REDezuVarad.h"

#include "core/snapshot/scan_utils.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <unordered_set>

namespace {

std::string joinPath(const std::string& folder, std::string_view name)
{
    std::string path = folder;
    // Doubling the slash would turn folder "/" and name "etc" into "//etc", which does not equal
    // an exclusion written "/etc".
    if (path.empty() || path.back() != '/')
        path += '/';
    path.append(name);
    return path;
}

// The kind the listing reports, asking the file system only when the listing does not say.
unsigned char kindOf(const DSDirectoryListing& listing, size_t index, const std::string& path)
{
    if (listing.kind(index) != DT_UNKNOWN)
        return listing.kind(index);
    struct stat status;
    // lstat describes a link itself, so a link stays DT_UNKNOWN here and is not followed.
    if (lstat(path.c_str(), &status) != 0)
        return DT_UNKNOWN;
    if (S_ISREG(status.st_mode))
        return DT_REG;
    return S_ISDIR(status.st_mode) ? DT_DIR : DT_UNKNOWN;
}

// Size of a regular file as reading it would find it: files that cannot be opened count nothing.
quint64 readableFileSize(const std::string& path)
{
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        return 0;
    const off_t end = lseek(fd, 0, SEEK_END);
    close(fd);
    return end > 0 ? static_cast<quint64>(end) : 0;
}

quint64 folderSize(const std::string& folder, quint64* childNum, const std::unordered_set<std::string>& exclusions)
{
    DSDirectoryListing listing;
    // _selectFunc drops "." and "..", without which the recursion would re-enter the same folder.
    // Entries stay unsorted because order does not change a sum.
    if (d_scandir(folder, &listing, _selectFunc, nullptr, nullptr) < 0)
        return 0;
    quint64 total = 0;
    for (size_t i = 0; i < listing.size(); ++i) {
        const std::string path = joinPath(folder, listing.name(i));
        // Skipping before the count keeps an excluded folder and its whole subtree out of both
        // results.
        if (exclusions.count(path))
            continue;
        if (childNum)
            ++*childNum;
        switch (kindOf(listing, i, path)) {
        case DT_REG:
            total += readableFileSize(path);
            break;
        case DT_DIR:
            total += folderSize(path, childNum, exclusions);
            break;
        default:
            break;
        }
    }
    return total;
}

} // namespace

quint64 REDezuVarad::directorySize(const QString& folder, quint64* childNum, const QStringList& exclusions)
{
    std::unordered_set<std::string> excluded;
    for (const QString& exclusion : exclusions)
        excluded.insert(exclusion.toStdString());
    return folderSize(folder.toStdString(), childNum, excluded);
}
