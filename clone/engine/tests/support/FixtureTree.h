#pragma once

#include <cstdint>
#include <string>

// A private temporary folder holding a test's trees, removed with everything
// in it (protection attributes cleared first) when the fixture goes; and the
// small builders the tests make their trees with.

namespace qvclone::test {

class FixtureTree {
public:
    FixtureTree();
    ~FixtureTree();
    FixtureTree(const FixtureTree&) = delete;
    FixtureTree& operator=(const FixtureTree&) = delete;

    const std::string& root() const { return root_; }
    // A path inside the fixture's folder.
    std::string path(const std::string& relative) const { return root_ + "/" + relative; }

private:
    std::string root_;
};

// Builders; each fails the calling test through an exception-free check
// (ADD_FAILURE) when the system refuses.
void makeDir(const std::string& path, unsigned mode = 0755);
void writeFile(const std::string& path, const std::string& bytes, unsigned mode = 0644);
// Sets the modification (and access) time to the given seconds and nanoseconds.
void setTime(const std::string& path, int64_t seconds, long nanoseconds);
void setXattr(const std::string& path, const std::string& name, const std::string& value);
// An access ACL in short text form ("u::rw-,u:1234:r--,g::r--,m::r--,o::---").
void setAcl(const std::string& path, const std::string& text, bool defaultAcl = false);
// A socket bound at the path (its descriptor is closed; the node stays).
void makeSocket(const std::string& path);
// A file of `size` bytes holding `marker` at `offset` and holes elsewhere.
void makeSparseFile(const std::string& path, uint64_t size, uint64_t offset, const std::string& marker);
// Sets or clears immutable / append-only / no-dump inode flags (FS_*_FL).
bool setInodeFlags(const std::string& path, int flags);
// Removes a whole tree, clearing protection flags on the way.
void removeTree(const std::string& path);

} // namespace qvclone::test
