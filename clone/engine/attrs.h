#pragma once

#include "clone/engine/confined_fs.h"

#include <cstdint>
#include <ctime>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <vector>

// Attribute records: what the mirror engine knows of one directory entry of
// either tree, as one listing read it (the entry's stat fields, its file
// attributes and its extended attributes), plus the bookkeeping of a run.
//
// Records are shared: a directory's listing owns its entries, and every queue,
// operation and hard-link group that names a record holds it too, so a
// record lives exactly as long as something still needs it. A directory record
// holds its parent (paths are built by walking parents up to the root); the
// engine drops a listing as soon as nothing will read it again, which also
// breaks the parent/listing cycle. All fields except the name and the stat
// values are changed only under the run's mutex.

namespace qvclone {

enum attrs_flag : uint16_t {
    kAttrsCopyWhole = 1 << 0, // a directory copied with its subtree by one operation
    kAttrsIsHardLink = 1 << 1, // registered in the hard-link table
    kAttrsLinkPending = 1 << 2, // waits to be linked to its group's target object
    kAttrsListed = 1 << 3, // the directory was listed (its listing may be dropped since)
    kAttrsKeepContents = 1 << 4, // listing refused (another mount, no access, excluded): contents left alone
};

// The file attributes a mirror carries (as statx reports them); immutable and
// append-only are set last on the target.
constexpr uint64_t kMirroredFileAttributes = STATX_ATTR_IMMUTABLE | STATX_ATTR_APPEND | STATX_ATTR_NODUMP;
constexpr uint64_t kProtectionAttributes = STATX_ATTR_IMMUTABLE | STATX_ATTR_APPEND;

struct attrs;
using attrs_ref = std::shared_ptr<attrs>;
using listing = std::vector<attrs_ref>;

struct attrs {
    uint16_t flags = 0;
    std::string name;
    timespec atime {};
    timespec mtime {};
    timespec ctime {}; // the last change of the inode (data, metadata, extended attributes)
    uint32_t uid = 0;
    uint32_t gid = 0;
    uint32_t mode = 0;
    uint64_t file_attributes = 0; // STATX_ATTR_* bits among kMirroredFileAttributes
    uint64_t ino = 0;
    uint64_t dev = 0;
    uint32_t nlink = 0;
    uint32_t link_index = 0; // index in its hard-link group once registered
    uint64_t rdev = 0;
    uint64_t size = 0;
    uint64_t blocks = 0; // 512-byte blocks allocated (a sparse file has fewer than its size)
    // Read only where a comparison needs them (see load_xattrs_at); absent
    // when the entry has none.
    std::unique_ptr<xattr_list> xattrs;
    bool xattrs_known = false;

    // Directories only.
    attrs_ref parent;
    std::unique_ptr<listing> dir;

    bool is_dir() const { return S_ISDIR(mode); }
    bool is_regular() const { return S_ISREG(mode); }
    bool is_root() const { return !parent && name.empty(); }
    bool has_flag(attrs_flag flag) const { return (flags & flag) != 0; }
};

// A new root record: stands for both roots; every path is built from it.
attrs_ref make_root_record();

// Fills a record from a statx result of the entry `name`.
void fill_attrs(attrs& record, const struct statx& st, const char* name);

// Reads the attributes of `name` in the directory `dirFd` (never following a
// final link), without its extended attributes. 0 or -1 with errno.
int stat_entry(int dirFd, const char* name, attrs& record);

// Reads the record's extended attributes (it is the entry record->name of
// the directory `dirFd`). 0 or -1 with errno.
int load_xattrs_at(int dirFd, attrs& record);

// Whether two records of one name need their extended attributes compared.
// A target object is written after the source state it copies; a source
// inode changed since has a later change time (extended attributes and ACLs
// included). One that has not changed since still carries what was copied.
bool xattrs_may_differ(const attrs& source, const attrs& target);

// Lists the directory open as `dirFd`: every entry but "." and ".." (and
// sockets when `skipSockets`), each with its attributes, sorted by name in
// byte order. A directory that changes while it is read is read again. 0 or
// -1 with errno (an entry that vanished between reading the names and its
// attributes is left out). With a pool, the entries' attributes are read on
// its threads too.
class work_pool;
int scan_dir(int dirFd, bool skipSockets, listing& out, work_pool* pool = nullptr);

// The names of the directory open as `dirFd` (without "." and ".."), read
// from its start. 0 or -1 with errno.
int read_dir_names(int dirFd, std::vector<std::string>& names);

// The path of a directory record relative to the roots ("" for the root),
// with an optional leaf appended. False (errno ENAMETOOLONG) when it would not
// fit PATH_MAX.
bool attrs_path(const attrs& dir, const char* leaf, std::string& out);

// Whether the two records' extended attributes are equal (both known).
bool same_xattrs(const attrs& a, const attrs& b);

// Drops the listing of a directory and of every directory below it that
// still holds one.
void drop_listings(attrs& dir);

} // namespace qvclone
