// Time-stamp comparison of two snapshot trees.
//
// The rule: an item present in both trees is modified when its kind changed, or, for anything
// but a directory, when its size or modification time differ (a file rewritten with an older
// time, or resized within the same second, is a change). A directory is compared item by item;
// it is itself modified only when its own time moved forward and no unchanged list is asked for.
// With the unchanged list, a directory of the same kind and a regular file with the same size and
// time are unchanged; a symbolic link is never listed as unchanged.
#include "core/snapshot/scan_utils.h"

#include <algorithm>

namespace {

// The counterparts of one folder's children, found by name. Bisects the child list when it is
// known to be ordered, otherwise a sorted copy of it, so that no folder is compared in
// quadratic time.
class Counterparts {
public:
    explicit Counterparts(const DSNode* folder) : m_folder(folder)
    {
        if (!folder || folder->childrenAreOrdered() || folder->children().size() < kSmallFolder)
            return;
        m_sorted = folder->children();
        std::stable_sort(m_sorted.begin(), m_sorted.end(), [](const DSNode* a, const DSNode* b) {
            return DSNodeCompareNamesBytes(a->name(), b->name()) < 0;
        });
    }

    const DSNode* find(std::string_view name) const
    {
        if (!m_folder)
            return nullptr;
        if (m_sorted.empty())
            return m_folder->findChild(name);
        auto found = std::lower_bound(m_sorted.begin(), m_sorted.end(), name, [](const DSNode* child, std::string_view wanted) {
            return DSNodeCompareNamesBytes(child->name(), wanted) < 0;
        });
        return found != m_sorted.end() && (*found)->name() == name ? *found : nullptr;
    }

private:
    // Below this many children a scan is as quick as sorting.
    static constexpr size_t kSmallFolder = 32;
    const DSNode* m_folder;
    std::vector<DSNode*> m_sorted;
};

struct PassLists {
    DSPathArray* added;
    DSPathArray* modified;
    DSPathArray* unchanged;
};

bool isUnchanged(const DSNode* item, const DSNode* counterpart)
{
    if (item->type != counterpart->type)
        return false;
    if (item->type == DSNodeTypeDirectory)
        return true;
    return item->type == DSNodeTypeFile && item->size == counterpart->size && item->mtime == counterpart->mtime;
}

bool isModified(const DSNode* item, const DSNode* counterpart)
{
    if (item->type != counterpart->type)
        return true;
    if (item->type == DSNodeTypeDirectory)
        return item->mtime > counterpart->mtime;
    return item->size != counterpart->size || item->mtime != counterpart->mtime;
}

// `path` is a's full path without a trailing slash ("" for a root); it is restored on return.
void comparePass(const DSNode* a, const DSNode* b, std::string& path, const PassLists& lists)
{
    const Counterparts counterparts(b);
    const size_t folderLength = path.size();
    for (const DSNode* item : a->children()) {
        path += '/';
        path.append(item->name());
        const DSNode* counterpart = counterparts.find(item->name());
        if (counterpart && lists.unchanged && isUnchanged(item, counterpart))
            lists.unchanged->push_back(path);
        else if (counterpart && lists.modified && isModified(item, counterpart))
            lists.modified->push_back(path);
        else if (!counterpart && lists.added)
            lists.added->push_back(path);
        if (item->type == DSNodeTypeDirectory)
            comparePass(item, counterpart, path, lists);
        path.resize(folderLength);
    }
}

std::string pathOfFolder(const DSNode* node)
{
    return node->parent() ? DSNodeCreateStringWithFullPath(node) : std::string();
}

} // namespace

void _findAddedUpdatedUnchangedFiles(const DSNode* a, const DSNode* b, DSPathArray* added, DSPathArray* modified,
                                     DSPathArray* unchanged, int)
{
    if (!a)
        return;
    std::string path = pathOfFolder(a);
    comparePass(a, b, path, PassLists{added, modified, unchanged});
}

void _findAddedAndUpdated(const DSNode* a, const DSNode* b, DSPathArray* added, DSPathArray* modified)
{
    _findAddedUpdatedUnchangedFiles(a, b, added, modified, nullptr, 0);
}

void DSNodeCompareSnapshotsWithSHA1(const DSNode* newRoot, const DSNode* oldRoot, DSPathArray* added,
                                    DSPathArray* deleted, DSPathArray* modified, DSPathArray* unchanged,
                                    int useSHA1)
{
    _findAddedUpdatedUnchangedFiles(newRoot, oldRoot, added, modified, unchanged, useSHA1);
    // Whatever the old tree has and the new one lacks was deleted.
    if (deleted)
        _findAddedUpdatedUnchangedFiles(oldRoot, newRoot, deleted, nullptr, nullptr, useSHA1);
}

void DSNodeCompareSnapshots(const DSNode* newRoot, const DSNode* oldRoot, DSPathArray* added, DSPathArray* deleted,
                            DSPathArray* modified)
{
    DSNodeCompareSnapshotsWithSHA1(newRoot, oldRoot, added, deleted, modified, nullptr, 0);
}
