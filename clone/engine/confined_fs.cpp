/*
 * Opens paths confined beneath a root descriptor and reads the extended attributes a mirror
 * carries. open_beneath has the kernel confine the whole lookup through openat2, and walks the
 * path component by component once that call proves missing; listing attributes by parent and name
 * falls back in the same way, to a path under /proc. Two process-wide flags remember the missing
 * calls, so later callers go straight to the fallback. Both attribute readers list the names, then
 * filter, read and sort through read_values, repeating calls whose buffer became too small because
 * an attribute changed in between.
 */
#include "clone/engine/confined_fs.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace qvclone {

namespace {

constexpr unsigned kResolveConfined = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS | RESOLVE_NO_XDEV;

#if defined(__x86_64__) || defined(__aarch64__)
// The *at() form of listxattr, present from Linux 6.13 on.
constexpr long kListxattratSyscall = 465;
#else
// A negative number switches the direct call off, and read_xattrs_at then lists through the /proc
// path from the start.
constexpr long kListxattratSyscall = -1;
#endif

// Set once and not cleared again; threads that discover a missing call together just store the
// same value.
std::atomic<bool> g_openat2Missing { false };
std::atomic<bool> g_listxattratMissing { false };

// Walks the path one component at a time when the kernel lacks openat2:
// each step refuses links (O_NOFOLLOW) and another device.
int open_by_walk(int rootFd, const std::string& relative, int flags)
{
    struct stat rootStat {};
    if (fstat(rootFd, &rootStat) != 0)
        return -1;
    // Works on a duplicate, because each step closes the directory it leaves and the caller's root
    // descriptor must stay open.
    int current = fcntl(rootFd, F_DUPFD_CLOEXEC, 0);
    if (current < 0)
        return -1;
    size_t start = 0;
    while (start <= relative.size()) {
        size_t slash = relative.find('/', start);
        bool last = slash == std::string::npos;
        std::string component = relative.substr(start, last ? std::string::npos : slash - start);
        // Moving past the end stops the loop after the last component. For "a/b" (size 3) start
        // goes 0, 2, 4, giving "a" and then "b".
        start = last ? relative.size() + 1 : slash + 1;
        // Empty and "." components stay in place. As the last component they reopen the current
        // directory with the caller's flags, which is how "" yields the root itself.
        if (component.empty() || component == ".") {
            if (!last)
                continue;
            int again = openat(current, ".", flags | O_CLOEXEC);
            close(current);
            return again;
        }
        // Refused outright, even where it would stay inside the tree, so the walk never has to go
        // back up.
        if (component == "..") {
            close(current);
            errno = EXDEV;
            return -1;
        }
        // Components before the last must be directories; the caller's flags apply to the last one
        // alone.
        int next = openat(current, component.c_str(), (last ? flags : O_RDONLY | O_DIRECTORY) | O_NOFOLLOW | O_CLOEXEC);
        // Kept because close() may overwrite the errno of the failed open.
        int saved = errno;
        close(current);
        if (next < 0) {
            errno = saved;
            return -1;
        }
        struct stat nextStat {};
        if (fstat(next, &nextStat) != 0 || nextStat.st_dev != rootStat.st_dev) {
            close(next);
            errno = EXDEV;
            return -1;
        }
        current = next;
        if (last)
            return current;
    }
    return current;
}

int sort_and_return(xattr_list& out)
{
    std::sort(out.begin(), out.end());
    return 0;
}

// Reads the names in `names` (NUL separated) through `get` into `out`.
template <typename Getter>
int read_values(const char* names, ssize_t length, xattr_list& out, Getter get)
{
    // Leaves out names the mirror does not carry and attributes removed since the listing. On -1,
    // the output may hold the pairs read so far.
    out.clear();
    std::string value;
    for (const char* name = names; name < names + length; name += strlen(name) + 1) {
        if (!is_mirrored_xattr(name))
            continue;
        ssize_t size = get(name, nullptr, 0);
        for (;;) {
            if (size < 0) {
                if (errno == ENODATA)
                    break;
                return -1;
            }
            value.resize(static_cast<size_t>(size));
            ssize_t got = get(name, value.data(), value.size());
            if (got >= 0) {
                // The value may have shrunk since its size was asked.
                value.resize(static_cast<size_t>(got));
                out.emplace_back(name, value);
                break;
            }
            // ERANGE means the value grew, so its size is asked again. Other errors go back to the
            // top of the loop, where ENODATA drops the attribute and the rest fail the call.
            if (errno != ERANGE)
                size = -1;
            else
                size = get(name, nullptr, 0);
        }
    }
    return sort_and_return(out);
}

} // namespace

// Empties the other object before taking its descriptor, so that one owner closes it.
unique_fd& unique_fd::operator=(unique_fd&& other) noexcept
{
    if (this != &other)
        reset(std::exchange(other.fd_, -1));
    return *this;
}

unique_fd::~unique_fd()
{
    reset();
}

// Takes ownership of the new descriptor. It must not be the one already held, which would be
// closed and then kept.
void unique_fd::reset(int fd)
{
    if (fd_ >= 0)
        close(fd_);
    fd_ = fd;
}

// The flags must not ask for creation, as no mode is passed on.
int open_beneath(int rootFd, const std::string& relative, int flags)
{
    const char* path = relative.empty() ? "." : relative.c_str();
    if (!g_openat2Missing) {
        struct open_how how {};
        how.flags = static_cast<unsigned long long>(flags | O_CLOEXEC);
        how.resolve = kResolveConfined;
        for (;;) {
            long fd = syscall(SYS_openat2, rootFd, path, &how, sizeof how);
            if (fd >= 0)
                return static_cast<int>(fd);
            if (errno == EAGAIN || errno == EINTR)
                continue; // a rename elsewhere raced the lookup
            if (errno != ENOSYS)
                return -1;
            g_openat2Missing = true;
            break;
        }
    }
    return open_by_walk(rootFd, relative, flags);
}

int open_dir_beneath(int rootFd, const std::string& relative)
{
    return open_beneath(rootFd, relative, O_RDONLY | O_DIRECTORY | O_NOFOLLOW);
}

// The compared lengths include the dot, so "user.note" matches and "username" does not. Of the
// system name space, just the two ACL names are carried.
bool is_mirrored_xattr(const char* name)
{
    return strncmp(name, "user.", 5) == 0 || strncmp(name, "security.", 9) == 0 || strncmp(name, "trusted.", 8) == 0
        || strcmp(name, "system.posix_acl_access") == 0 || strcmp(name, "system.posix_acl_default") == 0;
}

// With descriptor 7 and name "a" this gives "/proc/self/fd/7/a", which is usable while the
// descriptor stays open.
std::string proc_fd_path(int dirFd, const char* name)
{
    return "/proc/self/fd/" + std::to_string(dirFd) + "/" + name;
}

// Lists the names through `list` (a listxattr form): first their size alone,
// which needs no buffer in the kernel and is 0 for most objects.
template <typename Lister>
ssize_t list_names(std::vector<char>& names, Lister list)
{
    for (;;) {
        ssize_t size = list(nullptr, 0);
        if (size <= 0)
            return size;
        names.resize(static_cast<size_t>(size));
        ssize_t length = list(names.data(), names.size());
        if (length >= 0 || errno != ERANGE)
            return length; // ERANGE: a name was added meanwhile
    }
}

int read_xattrs_at(int dirFd, const char* name, xattr_list& out)
{
    out.clear();
    std::vector<char> names;
    std::string path;
    ssize_t length = -1;
    if (!g_listxattratMissing && kListxattratSyscall > 0) {
        length = list_names(names, [&](char* list, size_t size) {
            return static_cast<ssize_t>(syscall(kListxattratSyscall, dirFd, name, AT_SYMLINK_NOFOLLOW, list, size));
        });
        if (length < 0 && errno == ENOSYS)
            g_listxattratMissing = true;
    }
    // Falls back just when the direct call does not exist; other failures of it are reported
    // below.
    if (length < 0 && (g_listxattratMissing || kListxattratSyscall < 0)) {
        path = proc_fd_path(dirFd, name);
        length = list_names(names, [&](char* list, size_t size) { return llistxattr(path.c_str(), list, size); });
    }
    // A file system without extended attributes counts as an entry that has none.
    if (length < 0)
        return (errno == ENOTSUP || errno == EOPNOTSUPP) ? 0 : -1;
    if (length == 0)
        return 0;
    if (path.empty())
        path = proc_fd_path(dirFd, name);
    return read_values(names.data(), length, out, [&](const char* attribute, void* value, size_t size) {
        return lgetxattr(path.c_str(), attribute, value, size);
    });
}

int read_xattrs_fd(int fd, xattr_list& out)
{
    out.clear();
    std::vector<char> names;
    ssize_t length = list_names(names, [&](char* list, size_t size) { return flistxattr(fd, list, size); });
    if (length < 0)
        return (errno == ENOTSUP || errno == EOPNOTSUPP) ? 0 : -1;
    // A length of 0 makes no pass through the names, so the empty buffer is not read.
    return read_values(names.data(), length, out, [&](const char* attribute, void* value, size_t size) {
        return fgetxattr(fd, attribute, value, size);
    });
}

} // namespace qvclone
