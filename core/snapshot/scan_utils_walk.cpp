// Directory listing and the walk that fills a snapshot tree from a local folder.
#include "core/snapshot/scan_utils.h"

#include "platform/log/Log.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <numeric>

namespace {

// getdents64 buffer: large enough that a folder of a few hundred entries is read in one call.
constexpr size_t kDirentBufferSize = 64 * 1024;

// This mirrors the record getdents64 writes: a fixed header followed by a null-terminated name.
// Field order and widths must stay as they are. A record also carries padding, so the distance to
// the next one comes from d_reclen, not from the struct's size.
struct LinuxDirent64 {
    ino64_t d_ino;
    off64_t d_off;
    unsigned short d_reclen;
    unsigned char d_type;
    char d_name[];
};

// A slash goes in unless the path already ends with one: "/" plus "a" gives "/a", and "/space"
// plus "a" gives "/space/a". An empty path also gets the slash.
void appendComponent(std::string& path, std::string_view name)
{
    if (path.empty() || path.back() != '/')
        path += '/';
    path.append(name);
}

// recordEntry takes 0 as "do not record", so a kind that should reach the tree must not map to 0.
uint8_t nodeTypeForMode(mode_t mode)
{
    if (S_ISDIR(mode))
        return DSNodeTypeDirectory;
    if (S_ISREG(mode))
        return DSNodeTypeFile;
    if (S_ISLNK(mode))
        return DSNodeTypeSymlink;
    return 0;  // fifos, sockets and devices are not recorded
}

// Declared ahead because recordEntry and walkDirectory call each other, one level of folders per
// round.
void walkDirectory(int directoryFd, std::string& path, DSNode* node, DSWalkOptions* options);

// Records one listed entry; answers false when the callback ends the listing of the folder.
bool recordEntry(int directoryFd, const char* name, std::string& path, DSNode* node, DSWalkOptions* options)
{
    // The callback runs before the stat, so it also hears of entries that then turn out to be gone
    // or of a skipped kind. The entry on which it answers non-zero gets no node.
    if (options->callback) {
        if (options->callbackContext)
            options->callbackContext->path = path;
        if (options->callback(options->callbackContext) != 0)
            return false;
    }
    struct stat status;
    // The name is resolved against the open folder, and a link is described itself instead of its
    // target, so links become symlink nodes.
    if (fstatat(directoryFd, name, &status, AT_SYMLINK_NOFOLLOW) != 0)
        return true;  // vanished since it was listed
    const uint8_t type = nodeTypeForMode(status.st_mode);
    if (type == 0) {
        QV_LOG("Skipping %s: a fifo, socket or device file has no contents to back up", path.c_str());
        return true;
    }
    DSNode* child = DSNodeCreateWithParent(node, name, status.st_size, status.st_mtim.tv_sec,
                                           status.st_atim.tv_sec, type);
    // Recursion needs exactly 1 here; with another value a folder still gets its node, but no
    // children.
    if (type == DSNodeTypeDirectory && options->recursive == 1) {
        // O_NOFOLLOW: a folder swapped for a link after the stat is not followed.
        const int childFd = openat(directoryFd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        // A folder that cannot be opened stays in the tree without children, and the walk goes on.
        if (childFd >= 0) {
            // At this point path already names the child folder. Nothing comes back from the call,
            // so a callback that stops inside "d" skips the rest of "d" while the siblings of "d"
            // are still visited.
            walkDirectory(childFd, path, child, options);
            close(childFd);
        }
    }
    return true;
}

void walkDirectory(int directoryFd, std::string& path, DSNode* node, DSWalkOptions* options)
{
    DSDirectoryListing listing;
    // The count is -1 on a read error and 0 for an empty folder; both leave the node as it was.
    // The options travel as the context argument of the select function.
    const int count = d_scandirAt(directoryFd, &listing, _selectFunc, _comparFunc, options);
    if (count < 1)
        return;
    node->reserveChildren(node->children().size() + static_cast<size_t>(count));
    // All levels share one path string. It is cut back to this length after each entry, before the
    // stop check too, so the caller finds it as it was passed in.
    const size_t directoryLength = path.size();
    for (size_t i = 0; i < listing.size(); ++i) {
        appendComponent(path, listing.name(i));
        const bool goOn = recordEntry(directoryFd, listing.cName(i), path, node, options);
        path.resize(directoryLength);
        if (!goOn)
            break;
    }
}

} // namespace

// A name ends one byte before the next name starts, because a null sits between them. With "ab"
// and "c" stored as "ab\0c\0", the offsets are 0 and 3: name(0) spans 0 to 2, name(1) spans 3 to
// 4. The view points into m_names, so changing the listing invalidates it.
std::string_view DSDirectoryListing::name(size_t index) const
{
    const size_t start = m_offsets[index];
    const size_t end = index + 1 < m_offsets.size() ? m_offsets[index + 1] - 1 : m_names.size() - 1;
    return std::string_view(m_names).substr(start, end - start);
}

void DSDirectoryListing::clear()
{
    m_names.clear();
    m_offsets.clear();
    m_kinds.clear();
}

// The offset must be taken before the name is appended. The null after it lets strcmp and the
// system calls use the bytes in place.
void DSDirectoryListing::add(std::string_view name, unsigned char kind)
{
    m_offsets.push_back(static_cast<uint32_t>(m_names.size()));
    m_names.append(name);
    m_names += '\0';
    m_kinds.push_back(kind);
}

// Indexes are sorted first and the listing is rebuilt in that order, so the bytes being compared
// do not move during the sort: "b", "a" gives the order 1, 0. Entries that compare equal may end
// up in either order.
void DSDirectoryListing::sort(int (*compare)(const char* a, const char* b))
{
    std::vector<uint32_t> order(m_offsets.size());
    std::iota(order.begin(), order.end(), 0u);
    std::sort(order.begin(), order.end(),
              [&](uint32_t a, uint32_t b) { return compare(cName(a), cName(b)) < 0; });
    DSDirectoryListing sorted;
    sorted.m_names.reserve(m_names.size());
    sorted.m_offsets.reserve(m_offsets.size());
    sorted.m_kinds.reserve(m_kinds.size());
    for (uint32_t index : order)
        sorted.add(name(index), m_kinds[index]);
    *this = std::move(sorted);
}

// Returns the number of kept entries, or -1 with an empty listing. Reading starts at the
// descriptor's current position, so pass a freshly opened one. Without a select function
// everything is kept, "." and ".." included; without a compare function the order is the one the
// kernel gave.
int d_scandirAt(int directoryFd, DSDirectoryListing* listing, DSSelectFunction select, DSCompareFunction compare,
                void* context)
{
    const int savedErrno = errno;
    listing->clear();
    // Entries are copied out before the caller recurses, so one buffer per thread serves every level.
    static thread_local std::vector<char> buffer(kDirentBufferSize);
    while (true) {
        const ssize_t read = getdents64(directoryFd, buffer.data(), buffer.size());
        if (read < 0) {
            listing->clear();
            return -1;
        }
        if (read == 0)
            break;
        // One read returns many records of different lengths. The entry pointer is good until the
        // next read overwrites the buffer, hence the copy into the listing.
        for (ssize_t offset = 0; offset < read;) {
            const auto* entry = reinterpret_cast<const LinuxDirent64*>(buffer.data() + offset);
            if (!select || select(entry->d_name, entry->d_type, context))
                listing->add(entry->d_name, entry->d_type);
            offset += entry->d_reclen;
        }
    }
    // Success leaves errno as the caller had it; the error return above skips this so that the
    // cause stays readable.
    errno = savedErrno;
    if (compare)
        listing->sort(compare);
    return static_cast<int>(listing->size());
}

int d_scandir(const std::string& path, DSDirectoryListing* listing, DSSelectFunction select, DSCompareFunction compare,
              void* context)
{
    const int directoryFd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (directoryFd < 0) {
        listing->clear();
        return -1;
    }
    const int count = d_scandirAt(directoryFd, listing, select, compare, context);
    close(directoryFd);
    return count;
}

// Dropping "." and ".." is what lets the recursion end, since "." would open the same folder
// again.
int _selectFunc(const char* name, unsigned char, void*)
{
    return std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0 ? 0 : 1;
}

// strcmp compares bytes as unsigned values, so names starting with a multi-byte UTF-8 character
// sort after ASCII ones, whatever the locale.
int _comparFunc(const char* a, const char* b)
{
    return std::strcmp(a, b);
}

// Children are added to the given node without clearing it first. If the folder cannot be opened
// the node comes back unchanged, so the result does not tell failure from an empty folder. The
// options must not be null. A link given as the path itself is followed, unlike links met during
// the walk.
DSNode* _takeSnapshotWithOptions(const std::string& path, DSNode* node, DSWalkOptions* options)
{
    const int directoryFd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (directoryFd < 0)
        return node;
    std::string walkPath = path;
    walkDirectory(directoryFd, walkPath, node, options);
    close(directoryFd);
    return node;
}

DSNode* _takeSnapshot(const std::string& path, DSNode* node, DSList* excluding)
{
    DSWalkOptions options;
    options.excludingPatterns = excluding;
    return _takeSnapshotWithOptions(path, node, &options);
}

DSNodePtr DSNodeCreateDirectorySnapshotWithOptions(const std::string& path, DSWalkOptions* options)
{
    // The root is named "/" with zero size and times whatever the folder is, so node paths are
    // relative to it while the callback sees full paths.
    DSNodePtr root = DSNodeCreate("/", 0, 0, 0, DSNodeTypeDirectory);
    _takeSnapshotWithOptions(path, root.get(), options);
    return root;
}

DSNodePtr DSNodeCreateDirectorySnapshotWithSHA1ExcludingUsingCallback(const std::string& path, DSList* excluding,
                                                                      int useSHA1, DSWalkCallback callback,
                                                                      DSWalkCallbackContext* context)
{
    DSWalkOptions options;
    options.excludingPatterns = excluding;
    options.useSHA1 = useSHA1;
    options.callback = callback;
    options.callbackContext = context;
    return DSNodeCreateDirectorySnapshotWithOptions(path, &options);
}

DSNodePtr DSNodeCreateDirectorySnapshotWithSHA1Excluding(const std::string& path, DSList* excluding, int useSHA1)
{
    return DSNodeCreateDirectorySnapshotWithSHA1ExcludingUsingCallback(path, excluding, useSHA1, nullptr, nullptr);
}

DSNodePtr DSNodeCreateDirectorySnapshotExcluding(const std::string& path, DSList* excluding)
{
    return DSNodeCreateDirectorySnapshotWithSHA1Excluding(path, excluding, 0);
}

DSNodePtr DSNodeCreateDirectorySnapshot(const std::string& path)
{
    return DSNodeCreateDirectorySnapshotExcluding(path, nullptr);
}
