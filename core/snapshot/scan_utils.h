#pragma once

// The snapshot engine's plain functions: the directory walk, path helpers, the built-in exclusion
// table and glob matching, file digests, the comparison and hashing of trees, and the text and
// SQLite snapshot files. Trees are DSNodes (DSNode.h), lists DSLists (DSList.h).
//
// Every function is single-threaded and keeps no global state, so different trees may be used on
// different threads at once. Failures are results (null, false, 0) with a message on standard
// error; nothing throws. Whatever a function returns belongs to the caller.

#include "core/snapshot/DSList.h"
#include "core/snapshot/DSNode.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// ---- Directory listing and walk -------------------------------------------------------------

// The accepted entries of one directory listing, names kept back to back in one buffer.
class DSDirectoryListing {
public:
    size_t size() const { return m_offsets.size(); }
    std::string_view name(size_t index) const;
    const char* cName(size_t index) const { return m_names.data() + m_offsets[index]; }
    // The kind the listing reports (DT_REG, DT_DIR, DT_LNK ... or DT_UNKNOWN).
    unsigned char kind(size_t index) const { return m_kinds[index]; }

    void clear();
    void add(std::string_view name, unsigned char kind);
    void sort(int (*compare)(const char* a, const char* b));

private:
    std::string m_names;
    std::vector<uint32_t> m_offsets;
    std::vector<unsigned char> m_kinds;
};

using DSSelectFunction = int (*)(const char* name, unsigned char kind, void* context);
using DSCompareFunction = int (*)(const char* a, const char* b);

// Lists a directory: every entry for which `select` answers non-zero, sorted with `compare` when
// one is given. Returns the number of entries, or -1 when the directory cannot be opened or read
// (the listing is then empty).
int d_scandir(const std::string& path, DSDirectoryListing* listing, DSSelectFunction select,
              DSCompareFunction compare, void* context);
// The same for a directory that is already open.
int d_scandirAt(int directoryFd, DSDirectoryListing* listing, DSSelectFunction select,
                DSCompareFunction compare, void* context);
// 0 for "." and "..", else 1.
int _selectFunc(const char* name, unsigned char kind, void* context);
// Byte order of the names: what alphasort gives in the C locale. A locale's collation would make
// the snapshots of one folder differ from user to user.
int _comparFunc(const char* a, const char* b);

// What a walk callback sees: the snapshot object that started the walk and the full path of the
// item about to be recorded.
struct DSWalkCallbackContext {
    void* snapshot = nullptr;
    std::string path;
};
// Answers non-zero to end the listing of the current directory at this item.
using DSWalkCallback = int (*)(DSWalkCallbackContext* context);

struct DSWalkOptions {
    DSList* excludingPatterns = nullptr;  // carried for the caller; the walk filters nothing
    DSList* includingPatterns = nullptr;  // the same
    int32_t useSHA1 = 0;                  // the same; the walk reads no file contents
    DSWalkCallback callback = nullptr;
    DSWalkCallbackContext* callbackContext = nullptr;
    int32_t recursive = 1;  // the walk descends only when this is 1
};

// A new root ("/", a directory) filled by walking the directory. A missing or unreadable
// directory gives a root without children. Hidden items are recorded; fifos, sockets and
// devices are not; links are recorded, never followed.
DSNodePtr DSNodeCreateDirectorySnapshotWithOptions(const std::string& path, DSWalkOptions* options);
DSNodePtr DSNodeCreateDirectorySnapshotWithSHA1ExcludingUsingCallback(const std::string& path, DSList* excluding,
                                                                      int useSHA1, DSWalkCallback callback,
                                                                      DSWalkCallbackContext* context);
DSNodePtr DSNodeCreateDirectorySnapshotWithSHA1Excluding(const std::string& path, DSList* excluding, int useSHA1);
DSNodePtr DSNodeCreateDirectorySnapshotExcluding(const std::string& path, DSList* excluding);
DSNodePtr DSNodeCreateDirectorySnapshot(const std::string& path);
// Walks the directory into an existing node (recursively); returns the node.
DSNode* _takeSnapshot(const std::string& path, DSNode* node, DSList* excluding);
DSNode* _takeSnapshotWithOptions(const std::string& path, DSNode* node, DSWalkOptions* options);

// ---- Path helpers (absolute paths) ----------------------------------------------------------

// The components of an absolute path as a list of owned C strings (the list frees them): the
// text between slashes, one trailing slash ignored, "/" giving an empty list. A relative path is
// refused with a message on standard error (null).
DSList* pathComponentsList(std::string_view path);
// "/" followed by the components joined by "/"; nothing for an empty list.
std::optional<std::string> pathFromPathComponentsList(const DSList* components);
// The path's components plus the component, joined; nothing when the path is not absolute.
std::optional<std::string> pathByAppendingPathComponent(std::string_view path, std::string_view component);
// Number of components; 0 for a path that is not absolute.
uint64_t pathComponents(std::string_view path);
int isAbsolutePath(std::string_view path);
// -1 unless both are absolute; 0 when the path with fewer components contains the other (whole
// components compared), 1 otherwise.
int isPathUnrelated(std::string_view a, std::string_view b);
// 1 when the child is the parent or lies below it, whole components compared: /a/b contains
// /a/b/c, not /a/bc.
int _isChildOfPath(std::string_view parent, std::string_view child);
// 1 when the child lies strictly below the parent (both absolute), else 0.
int isChildOfPath(std::string_view parent, std::string_view child);
// 1 when both are absolute and have the same components, else 0.
int isEqualToPath(std::string_view a, std::string_view b);

// True for a snapshot item path read from a file or a server: absolute, and no component that is
// empty, ".", ".." or holds a NUL byte.
bool DSIsSafeItemPath(std::string_view path);

// ---- Built-in exclusions and matching -------------------------------------------------------

// 1 when the built-in table excludes an item by its name, its folder's name and that folder's
// parent's name (empty strings where there is no such folder); a null name counts as excluded.
int checkForExclusion(const char* name, const char* parentName, const char* grandparentName);
int checkForExclusion(std::string_view name, std::string_view parentName, std::string_view grandparentName);
// 1 when the path (one trailing "/" ignored) matches the glob-like pattern anywhere along its
// components ("*" matches any run of characters); 0 otherwise or when the pattern is unusable.
int _match(std::string_view pattern, std::string_view path);
// 1 when the extended regular expression matches anywhere in the path.
int _match2(const std::string& expression, const std::string& path);

// ---- Digests and comparison ------------------------------------------------------------------

// Error answered by SHA1ForFileAtPath when the file cannot be read.
inline constexpr int kSHA1FileIOError = -0x0078;
// Writes the SHA-1 of the file's contents as 40 lower-case hex digits and a terminating zero into
// `output` and returns 40; answers kSHA1FileIOError (output untouched) when the file cannot be read.
int SHA1ForFileAtPath(const std::string& path, char output[41]);

using DSPathArray = std::vector<std::string>;

// Time-stamp comparison of a new tree with an old one; each list is left out when its pointer is
// null. Paths are full paths from the root (/a/b). See scan_utils_compare.cpp for the rules.
void DSNodeCompareSnapshots(const DSNode* newRoot, const DSNode* oldRoot, DSPathArray* added,
                            DSPathArray* deleted, DSPathArray* modified);
void DSNodeCompareSnapshotsWithSHA1(const DSNode* newRoot, const DSNode* oldRoot, DSPathArray* added,
                                    DSPathArray* deleted, DSPathArray* modified, DSPathArray* unchanged,
                                    int useSHA1);
// One pass from node a of one tree to its counterpart b (may be null) of the other.
void _findAddedAndUpdated(const DSNode* a, const DSNode* b, DSPathArray* added, DSPathArray* modified);
void _findAddedUpdatedUnchangedFiles(const DSNode* a, const DSNode* b, DSPathArray* added, DSPathArray* modified,
                                     DSPathArray* unchanged, int useSHA1);

// Computes the metadata digest of the node and of everything below it (sorting every child list
// in _compar order) and returns the node's 20-byte digest.
const uint8_t* DSNodeComputeHashes(DSNode* node);
// The first child (depth first, in list order, descending only when `recursive` is 1) whose
// digest equals the given one, or null.
DSNode* DSNodeFindNodeWithHash(DSNode* node, const uint8_t* hash, int recursive);
// One direction of the hash comparison: flat nodes (named by their full path) of the items of a
// that b lacks go to `added`, of those that differ to `modified`. `patterns` is a DSList of C
// strings: "/..." excludes that full path under the base path, anything else that exact name.
void _DSNodeFindMissingChildren(DSNode* a, DSNode* b, DSList* added, DSList* modified, int expand,
                                const DSList* patterns, const std::string& basePath);
// Receives one item the hash comparison found, named by its full path from the root.
using DSChangeSink = std::function<void(const std::string& fullPath, const DSNode* item)>;
// _DSNodeFindMissingChildren with the items handed to sinks (an empty one drops them) instead
// of copied into node lists, so a large difference costs no node per changed item.
void DSNodeFindMissingChildrenInto(DSNode* a, DSNode* b, const DSChangeSink& added, const DSChangeSink& modified,
                                   int expand, const DSList* patterns, const std::string& basePath);
// Appends a flat node for every item below the node that is not excluded.
void _DSNodeAddMissingChildren(DSNode* node, DSList* added, const DSList* patterns, const std::string& basePath);
// Free callback of a DSList of nodes.
void _dsNode_free(void* node);

// ---- Snapshot files ------------------------------------------------------------------------

// Largest item path a snapshot file may hold; a record announcing more is refused.
inline constexpr size_t kDSMaxItemPathLength = 4096;

// Text form: writes every item below the root, depth first. True when the whole file was written.
bool DSNodeSaveSnapshotWithSHA1(const DSNode* root, const std::string& file, int useSHA1);
bool DSNodeSaveSnapshot(const DSNode* root, const std::string& file);
// Reads the text form into a new tree; null when the file cannot be opened or holds a record that
// does not parse or is unsafe. A file cut in the middle of a record gives the tree read so far.
DSNodePtr DSNodeLoadSnapshotWithSHA1(const std::string& file, int useSHA1);
// "backup" and "sync": the text form when a file exists at the path, else the database form at
// path + ".db"; other types: the text form.
DSNodePtr DSNodeLoadSnapshot(const std::string& file, const std::string& type);

// SQLite form at snapshotPath + ".db": the whole tree replaces the stored one in one transaction.
bool DSNodeSaveSnapshotDBWithSHA1(const DSNode* root, const std::string& snapshotPath, int useSHA1);
DSNodePtr DSNodeLoadSnapshotDBWithSHA1(const std::string& snapshotPath);
