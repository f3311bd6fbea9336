/*
 * Builds and tears down the trees the tests run on, through direct Linux calls that also reach
 * what the standard library does not: inode flags, ACLs, extended attributes, sockets and holes.
 * The builders report a refused call through one shared helper and keep no state of their own; the
 * flag setter instead returns its result. Teardown walks the tree from the top, lifting protection
 * from each folder before touching what it holds.
 */
#include "clone/engine/tests/support/FixtureTree.h"
#include "clone/engine/tests/support/TreeOracle.h"

#include <gtest/gtest.h>

#include <acl/libacl.h>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/acl.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <vector>

namespace qvclone::test {

namespace {

// Records a non-fatal failure, so the caller keeps running and must return by itself when it
// cannot go on. The condition has to be evaluated just before, since the message takes its reason
// from errno.
void check(bool ok, const char* what, const std::string& path)
{
    if (!ok)
        ADD_FAILURE() << what << " " << path << ": " << strerror(errno);
}

void clearFlags(const std::string& path)
{
    int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0)
        return;
    int flags = 0;
    if (ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0 && (flags & (FS_IMMUTABLE_FL | FS_APPEND_FL))) {
        flags &= ~(FS_IMMUTABLE_FL | FS_APPEND_FL);
        ioctl(fd, FS_IOC_SETFLAGS, &flags);
    }
    close(fd);
}

} // namespace

FixtureTree::FixtureTree()
{
    const char* tmp = getenv("TMPDIR");
    // An unset or empty TMPDIR falls back to /tmp.
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/qvclone-test.XXXXXX";
    // mkdtemp overwrites the X characters in place, so it needs a writable, terminated buffer; the
    // final name is then read back from it.
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    check(mkdtemp(buffer.data()) != nullptr, "mkdtemp", pattern);
    root_ = buffer.data();
}

FixtureTree::~FixtureTree()
{
    removeTree(root_);
}

void makeDir(const std::string& path, unsigned mode)
{
    // mkdir filters the mode through the umask (0777 under umask 022 gives 0755), so chmod sets
    // the exact bits.
    check(mkdir(path.c_str(), mode) == 0 && chmod(path.c_str(), mode) == 0, "mkdir", path);
}

void writeFile(const std::string& path, const std::string& bytes, unsigned mode)
{
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, mode);
    check(fd >= 0, "open", path);
    if (fd < 0)
        return;
    check(write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size()), "write", path);
    // The mode given to open is subject to the umask and ignored for an existing file; this sets
    // it in both cases.
    check(fchmod(fd, mode) == 0, "fchmod", path);
    close(fd);
}

void setTime(const std::string& path, int64_t seconds, long nanoseconds)
{
    // Access time first, then modification time; a symbolic link gets the times itself, not the
    // file it points to.
    const timespec times[2] = { { static_cast<time_t>(seconds), nanoseconds }, { static_cast<time_t>(seconds), nanoseconds } };
    check(utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW) == 0, "utimensat", path);
}

void setXattr(const std::string& path, const std::string& name, const std::string& value)
{
    check(lsetxattr(path.c_str(), name.c_str(), value.data(), value.size(), 0) == 0, "setxattr", path);
}

void setAcl(const std::string& path, const std::string& text, bool defaultAcl)
{
    acl_t acl = acl_from_text(text.c_str());
    check(acl != nullptr, "acl_from_text", text);
    if (!acl)
        return;
    check(acl_set_file(path.c_str(), defaultAcl ? ACL_TYPE_DEFAULT : ACL_TYPE_ACCESS, acl) == 0, "acl_set_file", path);
    acl_free(acl);
}

void makeSocket(const std::string& path)
{
    int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    // Strictly less, because the copy below includes the terminating zero.
    bool fits = path.size() < sizeof address.sun_path;
    check(fits, "socket path too long", path);
    if (fits) {
        memcpy(address.sun_path, path.c_str(), path.size() + 1);
        check(bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0, "bind", path);
    }
    close(fd);
}

void makeSparseFile(const std::string& path, uint64_t size, uint64_t offset, const std::string& marker)
{
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // Extending an empty file allocates no data, so only the blocks around the marker get filled.
    // A marker reaching past the size would lengthen the file.
    check(fd >= 0 && ftruncate(fd, static_cast<off_t>(size)) == 0, "truncate", path);
    check(pwrite(fd, marker.data(), marker.size(), static_cast<off_t>(offset)) == static_cast<ssize_t>(marker.size()),
        "pwrite", path);
    close(fd);
}

bool setInodeFlags(const std::string& path, int flags)
{
    int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0)
        return false;
    int current = 0;
    bool ok = ioctl(fd, FS_IOC_GETFLAGS, &current) == 0;
    // Replaces just these three flags and keeps the others the inode has: with no-dump set and
    // immutable requested, immutable alone remains of the three. Passing 0 clears them.
    current = (current & ~(FS_IMMUTABLE_FL | FS_APPEND_FL | FS_NODUMP_FL)) | flags;
    ok = ok && ioctl(fd, FS_IOC_SETFLAGS, &current) == 0;
    close(fd);
    return ok;
}

void removeTree(const std::string& path)
{
    struct stat st {};
    if (lstat(path.c_str(), &st) != 0)
        return;
    // Must precede the chmod and the removals, which the kernel refuses on an immutable inode; an
    // append-only folder also refuses to lose entries.
    if (S_ISDIR(st.st_mode) || S_ISREG(st.st_mode))
        clearFlags(path);
    if (S_ISDIR(st.st_mode)) {
        // A test may have left the folder without permissions; its owner needs them to list and
        // empty it.
        chmod(path.c_str(), 0700);
        for (const std::string& name : entryNames(path))
            removeTree(path + "/" + name);
        rmdir(path.c_str());
        return;
    }
    unlink(path.c_str());
}

} // namespace qvclone::test
