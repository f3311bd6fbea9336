#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

// Kinds of snapshot items. The walk records the first three; a snapshot built from attribute
// dictionaries may hold DSNodeTypeUnknown for a kind it does not recognise.
enum : uint8_t {
    DSNodeTypeDirectory = 1,
    DSNodeTypeFile = 2,
    DSNodeTypeSymlink = 3,
    DSNodeTypeUnknown = 255,
};

inline constexpr size_t kDSNodeHashLength = 20;

class DSNode;

// Destroys a whole tree or subtree (unlinking it from its parent first).
struct DSNodeDeleter {
    void operator()(DSNode* node) const;
};
using DSNodePtr = std::unique_ptr<DSNode, DSNodeDeleter>;

// One item of a snapshot tree: a directory, regular file or symbolic link with its size and two
// time stamps. A node owns its name, its children and their subtrees; a child's parent() is
// always the node whose children() holds it. A tree holds one node per item of a folder that
// may have millions of items, so a node keeps its own name only (never a full path), stores the
// name in the same allocation as itself, has a child list only once it has children (most
// nodes are files) and remembers whether its children are in name order, which lets a lookup
// by name bisect instead of scanning.
//
// Names need not be unique among siblings: a lookup answers the first child in list order whose
// name is equal byte for byte. Nodes are created and destroyed through the functions below,
// never with new/delete. Not synchronised: one thread at a time per tree.
class DSNode {
public:
    int64_t size = 0;
    int64_t mtime = 0;  // whole seconds since 1970
    int64_t atime = 0;  // second time stamp (last access from the walk, creation date elsewhere)

    static DSNode* create(std::string_view name, int64_t size, int64_t mtime, int64_t atime, uint8_t type);
    // Frees the node and its subtree without touching its parent.
    static void destroyTree(DSNode* node);

    DSNode(const DSNode&) = delete;
    DSNode& operator=(const DSNode&) = delete;

    std::string_view name() const { return {nameData(), m_nameLength}; }
    void setName(std::string_view name);
    bool isDirectory() const { return type == DSNodeTypeDirectory; }

    DSNode* parent() const { return m_parent; }
    const std::vector<DSNode*>& children() const { return m_children ? *m_children : kNoChildren; }
    // The first child in list order named exactly `name`, or null.
    DSNode* findChild(std::string_view name) const;
    // True when findChild bisects: the children are known to be in one of the two name orders.
    bool childrenAreOrdered() const { return m_flags & kChildrenOrderFlags; }
    // True when the children are in _compar order (as DSNodeComputeHashes leaves them).
    bool childrenAreInDigestOrder() const { return m_flags & kChildrenInSignedOrder; }
    void reserveChildren(size_t count);
    // Appends the child at the end of the list, unlinking it from any previous parent first.
    void appendChild(DSNode* child);
    // Unlinks the node from its parent; the caller owns it afterwards.
    void detach();
    // Sorts the children in the order of _compar (signed bytes); the order digests are made in.
    void sortChildrenForDigest();

    // The raw SHA-1 digest of the node once computed (DSNodeComputeHashes), else null.
    const uint8_t* hash() const { return (m_flags & kHasHash) ? m_hash : nullptr; }
    void setHash(const uint8_t* digest);

    // Declared next to the small private members below, so that the node packs into 72 bytes.
    uint8_t type = DSNodeTypeDirectory;

private:
    enum Flag : uint8_t {
        kHasHash = 1,
        kChildrenInByteOrder = 2,    // children sorted by unsigned bytes (the walk's order)
        kChildrenInSignedOrder = 4,  // children sorted by _compar (the digest order)
        kExternalName = 8,           // name lives in its own allocation after a longer rename
    };
    static constexpr uint8_t kChildrenOrderFlags = kChildrenInByteOrder | kChildrenInSignedOrder;
    static const std::vector<DSNode*> kNoChildren;

    DSNode() = default;
    ~DSNode();
    // The bytes right behind the node: the name, or the pointer to an external one.
    char* inlineArea() { return reinterpret_cast<char*>(this + 1); }
    const char* inlineArea() const { return reinterpret_cast<const char*>(this + 1); }
    char* nameData();
    const char* nameData() const { return const_cast<DSNode*>(this)->nameData(); }
    std::vector<DSNode*>& childList();
    void noteAppended(std::string_view name);
    std::vector<DSNode*>::iterator positionInParent();

    uint8_t m_flags = kChildrenOrderFlags;
    uint8_t m_hash[kDSNodeHashLength] = {};
    DSNode* m_parent = nullptr;
    std::vector<DSNode*>* m_children = nullptr;  // none until a child comes
    uint32_t m_nameLength = 0;
    uint32_t m_inlineCapacity = 0;  // longest name the inline area holds
};

// Orders two names as digests need them: bytes compared as signed 8-bit values, the first
// difference decides, a name that is a prefix of the other comes first.
int DSNodeCompareNamesSigned(std::string_view a, std::string_view b);
// The same with unsigned bytes: the byte order the walk lists a folder in.
int DSNodeCompareNamesBytes(std::string_view a, std::string_view b);
// _compar of two nodes: DSNodeCompareNamesSigned of their names.
int _compar(const DSNode* a, const DSNode* b);

DSNodePtr DSNodeCreate(std::string_view name, int64_t size, int64_t mtime, int64_t atime, uint8_t type);
// Creates a node and appends it to the parent's children; the parent owns it.
DSNode* DSNodeCreateWithParent(DSNode* parent, std::string_view name, int64_t size, int64_t mtime,
                               int64_t atime, uint8_t type);
void DSNodeAppendChild(DSNode* child, DSNode* parent);
// Removes the node from its parent's children (when it has a parent) and frees its subtree.
void DSNodeDestroy(DSNode* node);
// Frees the subtree without touching the parent.
void _DSNodeDestroy(DSNode* node);
uint64_t DSNodeGetDepth(const DSNode* node);

// The node's path from its root placed under the base path: with an empty base "/" followed by
// the names below the root joined by "/" (the root alone is "/"); with a base, the base, a "/"
// unless the base ends with one, and the same names (the root under /x is /x/).
std::string DSNodeCreateStringWithFullPathAndBasePath(const DSNode* node, std::string_view basePath);
std::string DSNodeCreateStringWithFullPath(const DSNode* node);

// The descendant of the node at an absolute path (one trailing "/" ignored), or null. With
// `create`, missing items are created on the way: directories, and the last one of `type`.
DSNode* _find(std::string_view path, DSNode* node, bool create, uint8_t type);
DSNode* DSNodeFindWithFullPath(std::string_view path, DSNode* node);

// A deep copy without parent: same values, digests and child order.
DSNodePtr DSNodeCopy(const DSNode* node);
// Directory: the sum over its children; file: its size; link or other kinds: 0.
int64_t DSNodeTotalSize(const DSNode* node);
