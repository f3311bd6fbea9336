/*
 * Builds, searches, edits and frees the tree of items in a snapshot. A parent owns its children
 * through raw pointers, while a detached root is held by a DSNodePtr whose deleter frees the whole
 * subtree. Flags on each parent record whether its children are sorted by signed or by unsigned
 * name bytes: appending and renaming clear them, sorting sets them, and lookups use them to choose
 * between binary and linear search. Code that changes a child list or a name must keep these flags
 * true, or lookups miss existing children.
 */
#include "core/snapshot/DSNode.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace {

// The two orders differ only for bytes of 0x80 and above: 0xC3 is -61 when signed and sorts before
// "a" (97), but 195 when unsigned and sorts after it. A name that is a prefix of another comes
// first, so "ab" precedes "abc".
int compareNames(std::string_view a, std::string_view b, bool signedBytes)
{
    const size_t common = std::min(a.size(), b.size());
    for (size_t i = 0; i < common; ++i) {
        const int left = signedBytes ? static_cast<signed char>(a[i]) : static_cast<unsigned char>(a[i]);
        const int right = signedBytes ? static_cast<signed char>(b[i]) : static_cast<unsigned char>(b[i]);
        if (left != right)
            return left < right ? -1 : 1;
    }
    if (a.size() == b.size())
        return 0;
    return a.size() < b.size() ? -1 : 1;
}

// First child named `name` in a child list sorted by the given order.
DSNode* bisect(const std::vector<DSNode*>& children, std::string_view name, bool signedBytes)
{
    // lower_bound stops at the first child not less than the name, which may be a different,
    // larger one; hence the equality check after it.
    auto found = std::lower_bound(children.begin(), children.end(), name,
                                  [signedBytes](const DSNode* child, std::string_view wanted) {
                                      return compareNames(child->name(), wanted, signedBytes) < 0;
                                  });
    if (found != children.end() && (*found)->name() == name)
        return *found;
    return nullptr;
}

} // namespace

int DSNodeCompareNamesSigned(std::string_view a, std::string_view b)
{
    return compareNames(a, b, true);
}

int DSNodeCompareNamesBytes(std::string_view a, std::string_view b)
{
    // memcmp compares unsigned bytes.
    const int common = std::memcmp(a.data(), b.data(), std::min(a.size(), b.size()));
    // The shared prefix decides; if it is equal, the shorter name comes first.
    if (common != 0 || a.size() == b.size())
        return common;
    return a.size() < b.size() ? -1 : 1;
}

int _compar(const DSNode* a, const DSNode* b)
{
    return DSNodeCompareNamesSigned(a->name(), b->name());
}

const std::vector<DSNode*> DSNode::kNoChildren;

static_assert(sizeof(DSNode) <= 72, "a snapshot holds one node per item: keep it small");

DSNode* DSNode::create(std::string_view name, int64_t size, int64_t mtime, int64_t atime, uint8_t type)
{
    // The name is stored right behind the node: one allocation per item. The area holds at
    // least a pointer, which takes the name's place should a rename ever need a longer one.
    const size_t area = std::max(name.size() + 1, sizeof(char*));
    // Raw memory with placement new, so a node must not go through plain delete: destroyTree runs
    // the destructor and releases the block itself.
    void* memory = ::operator new(sizeof(DSNode) + area);
    auto* node = new (memory) DSNode;
    char* inlineName = node->inlineArea();
    std::memcpy(inlineName, name.data(), name.size());
    inlineName[name.size()] = '\0';
    node->m_nameLength = static_cast<uint32_t>(name.size());
    // Without the terminator: with 8-byte pointers, "a.txt" needs 6 bytes, gets 8 and has capacity
    // 7, while a 20-character name gets 21 and has capacity 20.
    node->m_inlineCapacity = static_cast<uint32_t>(area - 1);
    node->size = size;
    node->mtime = mtime;
    node->atime = atime;
    node->type = type;
    return node;
}

// Frees the external name and the child vector but not the child nodes, which destroyTree collects
// first.
DSNode::~DSNode()
{
    if (m_flags & kExternalName)
        delete[] nameData();
    delete m_children;
}

char* DSNode::nameData()
{
    if (!(m_flags & kExternalName))
        return inlineArea();
    // The inline area now holds a pointer instead of characters; memcpy reads it without assuming
    // alignment.
    char* external = nullptr;
    std::memcpy(&external, inlineArea(), sizeof external);
    return external;
}

// The vector is made on first use, so an item without children costs no second allocation.
std::vector<DSNode*>& DSNode::childList()
{
    if (!m_children)
        m_children = new std::vector<DSNode*>;
    return *m_children;
}

void DSNode::reserveChildren(size_t count)
{
    if (count > 0)
        childList().reserve(count);
}

void DSNode::destroyTree(DSNode* node)
{
    // Iterative, so that a deep tree cannot exhaust the stack.
    std::vector<DSNode*> pending{node};
    while (!pending.empty()) {
        DSNode* current = pending.back();
        pending.pop_back();
        const std::vector<DSNode*>& children = current->children();
        // The children are queued before the destructor runs, because it deletes the vector that
        // lists them.
        pending.insert(pending.end(), children.begin(), children.end());
        current->~DSNode();
        ::operator delete(current);
    }
}

void DSNode::setName(std::string_view name)
{
    const bool external = m_flags & kExternalName;
    char* target = nameData();
    // An external name is measured against its current length, not its buffer size: after going
    // from 20 to 10 characters, a rename to 15 allocates again. A name that has become external
    // stays so.
    if (external ? name.size() > m_nameLength : name.size() > m_inlineCapacity) {
        // Copied before the old name goes: the new one may be a part of it.
        char* fresh = new char[name.size() + 1];
        std::memcpy(fresh, name.data(), name.size());
        if (external)
            delete[] target;
        std::memcpy(inlineArea(), &fresh, sizeof fresh);
        m_flags |= kExternalName;
        target = fresh;
    } else {
        // memmove, since the new name may be a view into the old one and overlap it.
        std::memmove(target, name.data(), name.size());
    }
    target[name.size()] = '\0';
    m_nameLength = static_cast<uint32_t>(name.size());
    // The node may no longer be in its sorted place, so both order flags of the parent go and
    // lookups there turn linear until sortChildrenForDigest.
    if (m_parent)
        m_parent->m_flags &= ~kChildrenOrderFlags;
}

// Either flag is enough for a binary search, provided the comparison matches the flag. With
// neither set, the children are scanned in list order.
DSNode* DSNode::findChild(std::string_view name) const
{
    const std::vector<DSNode*>& list = children();
    if (m_flags & kChildrenInByteOrder)
        return bisect(list, name, false);
    if (m_flags & kChildrenInSignedOrder)
        return bisect(list, name, true);
    for (DSNode* child : list) {
        if (child->name() == name)
            return child;
    }
    return nullptr;
}

// Compares the new name with the last child only, which is enough while the list is sorted.
// Appending a name starting with byte 0xC3 after "z" (122) keeps the byte order but clears the
// signed one; an equal name clears neither.
void DSNode::noteAppended(std::string_view name)
{
    if (children().empty())
        return;
    const std::string_view last = m_children->back()->name();
    if (DSNodeCompareNamesBytes(last, name) > 0)
        m_flags &= ~kChildrenInByteOrder;
    if (DSNodeCompareNamesSigned(last, name) > 0)
        m_flags &= ~kChildrenInSignedOrder;
}

// Takes ownership of the child, moving it out of its former parent first so that it is never in
// two lists. The child must not be this node or one of its ancestors.
void DSNode::appendChild(DSNode* child)
{
    if (child->m_parent)
        child->detach();
    // Has to run before push_back, or the child would be compared with itself.
    noteAppended(child->name());
    child->m_parent = this;
    childList().push_back(child);
}

std::vector<DSNode*>::iterator DSNode::positionInParent()
{
    auto& siblings = m_parent->childList();
    auto from = siblings.begin();
    // In a sorted list the node sits among the siblings of the same name.
    if (m_parent->m_flags & kChildrenOrderFlags) {
        const bool signedBytes = !(m_parent->m_flags & kChildrenInByteOrder);
        from = std::lower_bound(siblings.begin(), siblings.end(), name(),
                                [signedBytes](const DSNode* child, std::string_view wanted) {
                                    return compareNames(child->name(), wanted, signedBytes) < 0;
                                });
    }
    // Siblings may share a name, so the final match is by address.
    return std::find(from, siblings.end(), this);
}

// Erasing keeps the order of the remaining siblings, so the parent's flags stay valid. The node is
// not freed; the caller now owns it.
void DSNode::detach()
{
    if (!m_parent)
        return;
    auto position = positionInParent();
    if (position != m_parent->m_children->end())
        m_parent->m_children->erase(position);
    m_parent = nullptr;
}

// Does nothing when the signed order already holds. After a sort the byte order is tested as well:
// ASCII names satisfy both, whereas a name starting with 0xC3 next to "a" satisfies only the
// signed one.
void DSNode::sortChildrenForDigest()
{
    if (!(m_flags & kChildrenInSignedOrder) && m_children) {
        std::vector<DSNode*>& list = *m_children;
        std::sort(list.begin(), list.end(),
                  [](const DSNode* a, const DSNode* b) { return _compar(a, b) < 0; });
        m_flags |= kChildrenInSignedOrder;
        const bool bytesToo = std::is_sorted(list.begin(), list.end(), [](const DSNode* a, const DSNode* b) {
            return DSNodeCompareNamesBytes(a->name(), b->name()) < 0;
        });
        if (bytesToo)
            m_flags |= kChildrenInByteOrder;
        else
            m_flags &= ~kChildrenInByteOrder;
    }
}

// Copies kDSNodeHashLength bytes, so the digest must be at least that long.
void DSNode::setHash(const uint8_t* digest)
{
    std::memcpy(m_hash, digest, kDSNodeHashLength);
    m_flags |= kHasHash;
}

void DSNodeDeleter::operator()(DSNode* node) const
{
    DSNodeDestroy(node);
}

DSNodePtr DSNodeCreate(std::string_view name, int64_t size, int64_t mtime, int64_t atime, uint8_t type)
{
    return DSNodePtr(DSNode::create(name, size, mtime, atime, type));
}

// The parent owns the result; the returned pointer must not be put in a DSNodePtr while it is
// attached.
DSNode* DSNodeCreateWithParent(DSNode* parent, std::string_view name, int64_t size, int64_t mtime,
                               int64_t atime, uint8_t type)
{
    DSNode* node = DSNode::create(name, size, mtime, atime, type);
    parent->appendChild(node);
    return node;
}

// A child held by a DSNodePtr must be released first, as DSNodeCopy does, or it would have two
// owners.
void DSNodeAppendChild(DSNode* child, DSNode* parent)
{
    parent->appendChild(child);
}

// Detaches first, so the parent's list keeps no pointer to freed memory.
void DSNodeDestroy(DSNode* node)
{
    if (!node)
        return;
    node->detach();
    DSNode::destroyTree(node);
}

// Skips the detach, so it suits only a node without a parent or one whose parent will not use its
// child list again.
void _DSNodeDestroy(DSNode* node)
{
    if (node)
        DSNode::destroyTree(node);
}

// A root has depth 0 and its children depth 1. The node must not be null.
uint64_t DSNodeGetDepth(const DSNode* node)
{
    uint64_t depth = 0;
    for (const DSNode* up = node->parent(); up; up = up->parent())
        ++depth;
    return depth;
}

// The root's own name is left out: for a root holding "a" holding "b", the path of "b" is "/a/b",
// or "/base/a/b" with base "/base". The root itself gives "/" or the base with a closing slash.
std::string DSNodeCreateStringWithFullPathAndBasePath(const DSNode* node, std::string_view basePath)
{
    std::vector<std::string_view> names;
    for (const DSNode* up = node; up && up->parent(); up = up->parent())
        names.push_back(up->name());

    std::string path;
    if (basePath.empty()) {
        path = "/";
    } else {
        path.assign(basePath);
        if (path.back() != '/')
            path += '/';
    }
    // The names were gathered from the node upwards, so they are read backwards.
    for (auto name = names.rbegin(); name != names.rend(); ++name) {
        if (name != names.rbegin())
            path += '/';
        path.append(*name);
    }
    return path;
}

std::string DSNodeCreateStringWithFullPath(const DSNode* node)
{
    return DSNodeCreateStringWithFullPathAndBasePath(node, {});
}

// Walks down from the node, whose own name plays no part. "/a/b/" loses its first and one last
// slash, then "a" and "b" are looked up in turn. The path "/" gives null, not the starting node.
DSNode* _find(std::string_view path, DSNode* node, bool create, uint8_t type)
{
    if (!node || path.empty() || path.front() != '/')
        return nullptr;
    path.remove_prefix(1);
    if (!path.empty() && path.back() == '/')
        path.remove_suffix(1);
    if (path.empty())
        return nullptr;

    while (true) {
        const size_t slash = path.find('/');
        const bool last = slash == std::string_view::npos;
        const std::string_view component = last ? path : path.substr(0, slash);
        DSNode* child = node->findChild(component);
        if (!child) {
            if (!create)
                return nullptr;
            // With create set, "/a/b" on an empty root makes "a" a directory and gives the
            // requested type to "b" alone. Nodes that already exist keep their type.
            child = DSNodeCreateWithParent(node, component, 0, 0, 0, last ? type : static_cast<uint8_t>(DSNodeTypeDirectory));
        }
        if (last)
            return child;
        node = child;
        path.remove_prefix(slash + 1);
    }
}

DSNode* DSNodeFindWithFullPath(std::string_view path, DSNode* node)
{
    return _find(path, node, false, DSNodeTypeDirectory);
}

// Copies the subtree recursively, keeping the order of children and any hash. The copy has no
// parent, and each copied child is released from its pointer as it is appended.
DSNodePtr DSNodeCopy(const DSNode* node)
{
    if (!node)
        return nullptr;
    DSNodePtr copy = DSNodeCreate(node->name(), node->size, node->mtime, node->atime, node->type);
    if (const uint8_t* digest = node->hash())
        copy->setHash(digest);
    copy->reserveChildren(node->children().size());
    for (const DSNode* child : node->children())
        copy->appendChild(DSNodeCopy(child).release());
    return copy;
}

// Adds up file sizes only: a directory with size 4096 holding files of 10 and 5 gives 15, and an
// item of another type adds 0.
int64_t DSNodeTotalSize(const DSNode* node)
{
    switch (node->type) {
    case DSNodeTypeDirectory: {
        int64_t total = 0;
        for (const DSNode* child : node->children())
            total += DSNodeTotalSize(child);
        return total;
    }
    case DSNodeTypeFile:
        return node->size;
    default:
        return 0;
    }
}
