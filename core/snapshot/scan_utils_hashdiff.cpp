// The hash comparison: one direction of the diff the sync operation plans its work from.
//
// The rule: an item is unchanged when its folder in the other tree holds an item with the same
// digest (a file or link: same name, size and time; a folder: same place and identical content).
// Otherwise an item of the same name in the other tree makes it modified when it is not a folder,
// or when its kind changed (a new folder then also lists its content as added, as an added
// folder does); two folders of the same name are compared item by item. An item without a
// counterpart is added. Items the built-in table or the caller's patterns exclude are skipped
// with everything below them.
#include "core/snapshot/scan_utils.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <unordered_set>

namespace {

// The caller's exclusion patterns, ready for one lookup per item.
struct Exclusions {
    std::unordered_set<std::string_view> names;
    std::unordered_set<std::string> paths;  // canonical: components joined by "/"

    explicit Exclusions(const DSList* patterns);
    bool excludes(std::string_view name, const std::string& canonicalFolder) const;
};

// The components of a path ("/" and one trailing "/" ignored), as pathComponentsList gives them.
std::vector<std::string_view> componentsOf(std::string_view path)
{
    std::vector<std::string_view> components;
    if (!path.empty() && path.front() == '/')
        path.remove_prefix(1);
    if (!path.empty() && path.back() == '/')
        path.remove_suffix(1);
    if (path.empty())
        return components;
    for (size_t start = 0;;) {
        const size_t slash = path.find('/', start);
        components.push_back(path.substr(start, slash == std::string_view::npos ? slash : slash - start));
        if (slash == std::string_view::npos)
            return components;
        start = slash + 1;
    }
}

// Two absolute paths are equal (isEqualToPath) exactly when their canonical forms are.
std::string canonicalPath(std::string_view path)
{
    std::string canonical;
    for (std::string_view component : componentsOf(path)) {
        canonical += '/';
        canonical.append(component);
    }
    return canonical;
}

Exclusions::Exclusions(const DSList* patterns)
{
    if (!patterns)
        return;
    for (const void* value : patterns->values) {
        if (!value)
            continue;
        const std::string_view pattern(static_cast<const char*>(value));
        if (!pattern.empty() && pattern.front() == '/')
            paths.insert(canonicalPath(pattern));
        else
            names.insert(pattern);
    }
}

bool Exclusions::excludes(std::string_view name, const std::string& canonicalFolder) const
{
    if (names.count(name))
        return true;
    if (paths.empty())
        return false;
    std::string itemPath = canonicalFolder;
    itemPath += '/';
    itemPath.append(name);
    return paths.count(itemPath) > 0;
}

// Where the children of one folder lie: their full path from the root (names of flat nodes) and
// under the base path (exclusions).
struct FolderPlace {
    std::string rootPath;         // "" for a root, else /a/b
    std::string canonicalUnderBase;
    std::string parentName;  // the last two components of the folder's path under the base
    std::string grandparentName;
};

FolderPlace placeUnderBase(const DSNode* folder, const std::string& basePath)
{
    FolderPlace place;
    place.rootPath = folder->parent() ? DSNodeCreateStringWithFullPath(folder) : std::string();
    const std::string underBase = DSNodeCreateStringWithFullPathAndBasePath(folder, basePath);
    const auto components = componentsOf(underBase);
    place.canonicalUnderBase = canonicalPath(underBase);
    if (!components.empty())
        place.parentName = components.back();
    if (components.size() > 1)
        place.grandparentName = components[components.size() - 2];
    return place;
}

void report(const DSChangeSink& sink, const DSNode* item, const std::string& folderRootPath)
{
    if (!sink)
        return;
    std::string path = folderRootPath;
    path += '/';
    path.append(item->name());
    sink(path, item);
}

// Flat copies of the items, named by their full path, for the callers that keep node lists.
DSChangeSink flatCopiesInto(DSList* list)
{
    if (!list)
        return {};
    return [list](const std::string& path, const DSNode* item) {
        DSListAppendValue(list, DSNode::create(path, item->size, item->mtime, item->atime, item->type));
    };
}

// The children of `folder` named `name`: the first of them and the end of their run. A digest
// covers the item's name (a folder's, its path), so only a sibling of the same name can share an
// item's digest; in digest order those siblings lie side by side.
std::pair<size_t, size_t> sameNamed(const DSNode* folder, std::string_view name)
{
    const auto& children = folder->children();
    if (folder->childrenAreInDigestOrder()) {
        auto first = std::lower_bound(children.begin(), children.end(), name, [](const DSNode* child, std::string_view wanted) {
            return DSNodeCompareNamesSigned(child->name(), wanted) < 0;
        });
        auto last = first;
        while (last != children.end() && (*last)->name() == name)
            ++last;
        return {size_t(first - children.begin()), size_t(last - children.begin())};
    }
    for (size_t i = 0; i < children.size(); ++i) {
        if (children[i]->name() == name)
            return {i, children.size()};  // a scan: every later sibling is looked at
    }
    return {children.size(), children.size()};
}

const uint8_t* digestOf(DSNode* node)
{
    return node->hash() ? node->hash() : DSNodeComputeHashes(node);
}

void addMissingChildren(DSNode* node, const DSChangeSink& added, const Exclusions& exclusions,
                        const std::string& basePath)
{
    const FolderPlace place = placeUnderBase(node, basePath);
    // Unlike the comparison itself, this step names the folders by the nodes (a root is "/").
    const std::string_view parentName = node->name();
    const std::string_view grandparentName = node->parent() ? node->parent()->name() : std::string_view();
    for (DSNode* child : node->children()) {
        if (child->name().empty())
            continue;
        if (checkForExclusion(child->name(), parentName, grandparentName) ||
            exclusions.excludes(child->name(), place.canonicalUnderBase))
            continue;
        report(added, child, place.rootPath);
        if (child->type == DSNodeTypeDirectory)
            addMissingChildren(child, added, exclusions, basePath);
    }
}

bool sameDigest(const uint8_t* a, const uint8_t* b)
{
    return std::equal(a, a + kDSNodeHashLength, b);
}

void findMissingChildren(DSNode* a, DSNode* b, const DSChangeSink& added, const DSChangeSink& modified, bool expand,
                         const Exclusions& exclusions, const std::string& basePath)
{
    if (sameDigest(digestOf(a), digestOf(b)))
        return;
    std::optional<FolderPlace> place;  // worked out only when an item differs
    for (DSNode* item : a->children()) {
        if (item->name().empty())
            continue;
        const auto [first, end] = sameNamed(b, item->name());
        const uint8_t* digest = digestOf(item);
        DSNode* counterpart = nullptr;
        bool unchanged = false;
        for (size_t i = first; i < end && !unchanged; ++i) {
            DSNode* sibling = b->children()[i];
            if (sibling->name() != item->name())
                continue;
            counterpart = counterpart ? counterpart : sibling;
            unchanged = sameDigest(digest, digestOf(sibling));
        }
        if (unchanged)
            continue;
        if (!place)
            place = placeUnderBase(a, basePath);
        if (checkForExclusion(item->name(), place->parentName, place->grandparentName) ||
            exclusions.excludes(item->name(), place->canonicalUnderBase))
            continue;
        const bool isFolder = item->type == DSNodeTypeDirectory;
        if (counterpart && counterpart->type == item->type && isFolder) {
            findMissingChildren(item, counterpart, added, modified, expand, exclusions, basePath);
            continue;
        }
        report(counterpart ? modified : added, item, place->rootPath);
        if (expand && isFolder)
            addMissingChildren(item, added, exclusions, basePath);
    }
}

} // namespace

void _DSNodeFindMissingChildren(DSNode* a, DSNode* b, DSList* added, DSList* modified, int expand,
                                const DSList* patterns, const std::string& basePath)
{
    DSNodeFindMissingChildrenInto(a, b, flatCopiesInto(added), flatCopiesInto(modified), expand, patterns, basePath);
}

void DSNodeFindMissingChildrenInto(DSNode* a, DSNode* b, const DSChangeSink& added, const DSChangeSink& modified,
                                   int expand, const DSList* patterns, const std::string& basePath)
{
    if (!a || !b)
        return;
    const Exclusions exclusions(patterns);
    findMissingChildren(a, b, added, modified, expand == 1, exclusions, basePath);
}

void _DSNodeAddMissingChildren(DSNode* node, DSList* added, const DSList* patterns, const std::string& basePath)
{
    if (!node)
        return;
    const Exclusions exclusions(patterns);
    addMissingChildren(node, flatCopiesInto(added), exclusions, basePath);
}
