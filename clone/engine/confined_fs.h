#pragma once

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

// Descriptor-based file access that stays inside one tree.
//
// Every path the mirror engine opens is relative to the descriptor of a tree's
// root and is resolved beneath it without following any symbolic link and
// without crossing into another mount: a link planted in either tree, or a
// directory swapped for a link while a run goes on, can never make the engine
// read or write outside the two trees it was given. Operations on a final
// component always go through the descriptor of its parent directory with the
// *at() calls and "no follow" flags.
//
// Functions return a descriptor (or 0) on success and -1 with errno set.
// Stateless and thread-safe.

namespace qvclone {

// Opens `relative` (components separated by "/", "" or "." for the root itself)
// beneath `rootFd`, refusing symbolic links in every component (ELOOP) and
// mount crossings (EXDEV). `flags` are open flags for the final component.
int open_beneath(int rootFd, const std::string& relative, int flags);

// Opens a directory beneath the root for reading its entries and for ioctls.
int open_dir_beneath(int rootFd, const std::string& relative);

// Owns one descriptor; closes it when it goes.
class unique_fd {
public:
    unique_fd() = default;
    explicit unique_fd(int fd) : fd_(fd) {}
    unique_fd(const unique_fd&) = delete;
    unique_fd& operator=(const unique_fd&) = delete;
    unique_fd(unique_fd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    unique_fd& operator=(unique_fd&& other) noexcept;
    ~unique_fd();

    int get() const { return fd_; }
    bool valid() const { return fd_ >= 0; }
    void reset(int fd = -1);

private:
    int fd_ = -1;
};

// Extended attributes of a directory entry, by its parent's descriptor and
// name, never following a final link: the sorted (name, value) pairs of the
// name spaces a mirror carries (user, security, trusted, POSIX ACLs).
using xattr_list = std::vector<std::pair<std::string, std::string>>;
int read_xattrs_at(int dirFd, const char* name, xattr_list& out);
// The same for an open object.
int read_xattrs_fd(int fd, xattr_list& out);

// Whether a mirror carries an attribute of this name.
bool is_mirrored_xattr(const char* name);

// A path naming the entry `name` in the directory open as `dirFd`, through the
// process's own descriptor table, for the few calls that have no *at() form
// (extended attributes of links and special files). Resolving it never
// depends on the directory's path.
std::string proc_fd_path(int dirFd, const char* name);

} // namespace qvclone
