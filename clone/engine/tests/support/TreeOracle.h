#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

// The tests' own picture of a directory tree, read with plain library calls
// and independent of the engine's code: for every path its type, bytes
// (file data, link text or device number), mode, owner, modification time,
// extended attributes, POSIX ACLs (as text), sparseness and the set of names
// it shares its inode with. Two pictures compared give a readable list of
// every difference.

namespace qvclone::test {

struct OracleOptions {
    bool compareOwners = true;
    bool compareRootTimes = true;
    // Sockets are never made on a target: leave them out of both pictures.
    bool skipSockets = true;
};

struct TreeEntry {
    unsigned type = 0;
    std::string bytes;
    unsigned mode = 0;
    unsigned uid = 0;
    unsigned gid = 0;
    int64_t mtimeSec = 0;
    int64_t mtimeNsec = 0;
    std::map<std::string, std::string> xattrs; // without the ACL attributes
    std::string accessAcl;
    std::string defaultAcl;
    bool sparse = false;
    std::vector<std::string> linkNames; // every name of the inode, sorted (files with two names or more)
    unsigned long long flags = 0; // immutable, append-only, no-dump
};

using TreePicture = std::map<std::string, TreeEntry>;

TreePicture pictureOf(const std::string& root, const OracleOptions& options = {});

// Every difference between the two pictures, one line each; empty when equal.
std::vector<std::string> differences(const TreePicture& expected, const TreePicture& actual,
    const OracleOptions& options = {});

// The differences of two trees as one text for a test's failure message.
std::string describeDifferences(const std::string& source, const std::string& target, const OracleOptions& options = {});

// The names in a folder, without "." and "..", in the order the file system lists them.
std::vector<std::string> entryNames(const std::string& dir);

} // namespace qvclone::test
