/*
 * Reads each tree into a map from relative path to entry, then compares two such maps and words
 * the result for a test. A recursive walk fills the map and, beside it, groups the names of
 * multiply linked files by inode; only after the walk can those groups be written back into the
 * entries. What the walk cannot read is left out or recorded as empty, zero or a marker, and does
 * not stop it.
 */
#include "clone/engine/tests/support/TreeOracle.h"

#include <acl/libacl.h>
#include <algorithm>
#include <climits>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <linux/fs.h>
#include <sstream>
#include <sys/acl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace qvclone::test {

namespace {

// Other inode flags are masked out, since file systems set some of them for their own storage
// layout and two faithful copies could differ there.
constexpr unsigned long long kFlagsCompared = FS_IMMUTABLE_FL | FS_APPEND_FL | FS_NODUMP_FL;

std::string readAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// Returns an empty text when the ACL cannot be read, or when an access ACL says no more than the
// mode bits, which are compared separately. A default ACL has no counterpart in the mode, so it is
// always put into text.
std::string aclText(const std::string& path, acl_type_t type)
{
    acl_t acl = acl_get_file(path.c_str(), type);
    if (!acl)
        return {};
    std::string text;
    if (acl_equiv_mode(acl, nullptr) != 0 || type == ACL_TYPE_DEFAULT) {
        char* raw = acl_to_any_text(acl, nullptr, ',', 0);
        if (raw)
            text = raw;
        acl_free(raw);
    }
    acl_free(acl);
    return text;
}

std::map<std::string, std::string> xattrsOf(const std::string& path)
{
    std::map<std::string, std::string> out;
    char names[65536];
    ssize_t length = llistxattr(path.c_str(), names, sizeof names);
    // The list is a run of zero-terminated names, so each step is the name's length plus one:
    // "user.a" advances by 7. A failed call gives -1 and the loop does not start.
    for (ssize_t offset = 0; offset < length;) {
        std::string name(names + offset);
        offset += static_cast<ssize_t>(name.size()) + 1;
        // POSIX ACLs appear under "system." and are compared as text instead; SELinux labels are
        // left out of the picture.
        if (name.rfind("system.", 0) == 0 || name.rfind("security.selinux", 0) == 0)
            continue;
        char value[65536];
        ssize_t size = lgetxattr(path.c_str(), name.c_str(), value, sizeof value);
        out[name] = size < 0 ? std::string("<unreadable>") : std::string(value, static_cast<size_t>(size));
    }
    return out;
}

unsigned long long flagsOf(const std::string& path, unsigned type)
{
    if (type != S_IFREG && type != S_IFDIR)
        return 0;
    // Opening with O_NOFOLLOW refuses a symbolic link in the last place of the path. A failed open
    // or an unsupported request counts as no flags.
    int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0)
        return 0;
    int flags = 0;
    if (ioctl(fd, FS_IOC_GETFLAGS, &flags) != 0)
        flags = 0;
    close(fd);
    return static_cast<unsigned long long>(flags) & kFlagsCompared;
}

// Records one path and then descends; the root has the empty string as its key. Links are examined
// with lstat and not followed, so the walk does not leave the tree through them.
void walk(const std::string& root, const std::string& relative, const OracleOptions& options, TreePicture& picture,
    std::map<std::pair<dev_t, ino_t>, std::vector<std::string>>& inodes)
{
    std::string path = relative.empty() ? root : root + "/" + relative;
    struct stat st {};
    if (lstat(path.c_str(), &st) != 0)
        return;
    unsigned type = st.st_mode & S_IFMT;
    if (type == S_IFSOCK && options.skipSockets)
        return;
    TreeEntry entry;
    entry.type = type;
    entry.mode = st.st_mode & 07777;
    entry.uid = st.st_uid;
    entry.gid = st.st_gid;
    entry.mtimeSec = st.st_mtim.tv_sec;
    entry.mtimeNsec = st.st_mtim.tv_nsec;
    entry.xattrs = xattrsOf(path);
    entry.flags = flagsOf(path, type);
    if (type == S_IFREG) {
        entry.bytes = readAll(path);
        // st_blocks counts units of 512 bytes: a file of 1048576 bytes with 8 blocks occupies 4096
        // and is sparse, while one of 10 bytes with 8 blocks is not.
        entry.sparse = st.st_blocks * 512 < st.st_size;
        // Only names met inside this tree are collected; a link from elsewhere raises the count
        // but adds no name.
        if (st.st_nlink > 1)
            inodes[{ st.st_dev, st.st_ino }].push_back(relative);
    } else if (type == S_IFLNK) {
        char text[PATH_MAX];
        ssize_t length = readlink(path.c_str(), text, sizeof text);
        // readlink adds no terminating zero, so the returned length bounds the text; a failure
        // (-1) becomes an empty one.
        entry.bytes.assign(text, static_cast<size_t>(std::max<ssize_t>(length, 0)));
    } else if (type == S_IFCHR || type == S_IFBLK) {
        entry.bytes = std::to_string(st.st_rdev);
    }
    if (type == S_IFREG || type == S_IFDIR) {
        entry.accessAcl = aclText(path, ACL_TYPE_ACCESS);
        if (type == S_IFDIR)
            entry.defaultAcl = aclText(path, ACL_TYPE_DEFAULT);
    }
    picture[relative] = entry;
    if (type != S_IFDIR)
        return;
    for (const std::string& name : entryNames(path))
        walk(root, relative.empty() ? name : relative + "/" + name, options, picture, inodes);
}

// Prints sizes and counts for data, attributes and links, so two entries that differ only in their
// contents give the same description.
std::string describe(const TreeEntry& e)
{
    std::ostringstream out;
    out << "type " << std::oct << e.type << " mode " << e.mode << std::dec << " owner " << e.uid << ":" << e.gid
        << " mtime " << e.mtimeSec << "." << e.mtimeNsec << " bytes " << e.bytes.size() << " xattrs " << e.xattrs.size()
        << " acl [" << e.accessAcl << "] default [" << e.defaultAcl << "] sparse " << e.sparse << " flags " << e.flags
        << " links " << e.linkNames.size();
    return out.str();
}

} // namespace

TreePicture pictureOf(const std::string& root, const OracleOptions& options)
{
    TreePicture picture;
    std::map<std::pair<dev_t, ino_t>, std::vector<std::string>> inodes;
    walk(root, "", options, picture, inodes);
    for (auto& [inode, names] : inodes) {
        // Sorted names make the groups comparable whatever order each file system lists its
        // entries in. Two linked names "a" and "b" both get the list a, b; separate files in the
        // other tree have empty lists and so differ.
        std::sort(names.begin(), names.end());
        for (const std::string& name : names)
            picture[name].linkNames = names;
    }
    return picture;
}

// Goes through the expected paths for missing and differing entries, then through the actual ones
// for extras, so the extras come last. A path yields at most one item, however many of its
// properties differ.
std::vector<std::string> differences(const TreePicture& expected, const TreePicture& actual, const OracleOptions& options)
{
    std::vector<std::string> out;
    for (const auto& [path, e] : expected) {
        auto found = actual.find(path);
        if (found == actual.end()) {
            out.push_back("missing: /" + path);
            continue;
        }
        const TreeEntry& a = found->second;
        // The empty path is the root, the one entry whose time can be exempted.
        bool timesCompared = options.compareRootTimes || !path.empty();
        bool same = e.type == a.type && e.bytes == a.bytes && e.mode == a.mode && e.xattrs == a.xattrs
            && e.accessAcl == a.accessAcl && e.defaultAcl == a.defaultAcl && e.sparse == a.sparse
            && e.linkNames == a.linkNames && e.flags == a.flags
            && (!options.compareOwners || (e.uid == a.uid && e.gid == a.gid))
            && (!timesCompared || (e.mtimeSec == a.mtimeSec && e.mtimeNsec == a.mtimeNsec));
        if (!same)
            out.push_back("differs: /" + path + "\n  expected " + describe(e) + "\n  actual   " + describe(a));
    }
    for (const auto& [path, a] : actual) {
        if (!expected.count(path))
            out.push_back("extra: /" + path);
    }
    return out;
}

std::string describeDifferences(const std::string& source, const std::string& target, const OracleOptions& options)
{
    std::string text;
    // Both pictures and the comparison must use the same options; otherwise a socket skipped on
    // one side would show up as missing or extra.
    for (const std::string& line : differences(pictureOf(source, options), pictureOf(target, options), options))
        text += line + "\n";
    return text;
}

// A folder that cannot be opened gives an empty list. The names are copied and the handle closed
// before returning, so a caller may delete entries or recurse while going through them.
std::vector<std::string> entryNames(const std::string& dir)
{
    std::vector<std::string> names;
    if (DIR* handle = opendir(dir.c_str())) {
        while (dirent* item = readdir(handle)) {
            std::string name = item->d_name;
            if (name != "." && name != "..")
                names.push_back(name);
        }
        closedir(handle);
    }
    return names;
}

} // namespace qvclone::test
