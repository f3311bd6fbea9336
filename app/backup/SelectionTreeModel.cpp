/*
 * Presents the editor's file system items as a lazily filled tree, with the item pointer stored in
 * each index. reload() fetches the roots; from then on a view asks hasChildren and canFetchMore,
 * and fetchMore opens a folder by adding it to m_listed. That set decides whether rowCount and
 * index admit to any children, so it may change only between the matching begin and end calls,
 * unless there are no children. m_rows remembers each item's position for building parent indexes.
 * Ticks are handed to the editor, and refresh() then brings items, folding and tick boxes into
 * line with its lists.
 */
#include "app/backup/SelectionTreeModel.h"

#include "app/backup/AQVExclusionsViewController.h"
#include "platform/paths/PathContainment.h"

#include <algorithm>

namespace {

// An entry of the list lies strictly below the path: the path is a folder
// above a ticked one, and shows the mixed state.
bool holdsListedBelow(const QStringList& listed, const QString& path)
{
    // isAtOrBelow also accepts the path itself, hence the first test. With "/srv/a/b" listed,
    // "/srv" and "/srv/a" give true, "/srv/a/b" gives false.
    return std::any_of(listed.begin(), listed.end(), [&](const QString& entry) {
        return entry != path && platform::paths::isAtOrBelow(entry, path);
    });
}

} // namespace

// The tree is empty until reload() is called. The editor is not owned and must outlive the model's
// use.
SelectionTreeModel::SelectionTreeModel(Tree tree, AQVExclusionsViewController* editor, QObject* parent)
    : QAbstractItemModel(parent), m_tree(tree), m_editor(editor)
{
}

// Null stands for the invisible top of the tree, which is how the methods below recognise a
// request about the roots.
NeoFileSystemItem* SelectionTreeModel::itemAt(const QModelIndex& index) const
{
    return index.isValid() ? static_cast<NeoFileSystemItem*>(index.internalPointer()) : nullptr;
}

QModelIndex SelectionTreeModel::indexOf(const NeoFileSystemItem* item) const
{
    // An item whose row was never remembered gets an invalid index. The result is in the name
    // column, the one that carries children.
    const auto row = m_rows.find(item);
    if (!item || row == m_rows.end())
        return {};
    return createIndex(*row, FileName, const_cast<NeoFileSystemItem*>(item));
}

void SelectionTreeModel::reload()
{
    beginResetModel();
    // Both containers are keyed by bare item addresses, so they are emptied before the old roots
    // are replaced; a new item could otherwise inherit the entry of a freed one at the same
    // address.
    m_listed.clear();
    m_rows.clear();
    m_roots = m_editor->rootItemsFor(m_tree);
    rememberRows(m_roots);
    endResetModel();
}

void SelectionTreeModel::rememberRows(const NeoFileSystemItem::List& items)
{
    for (std::size_t row = 0; row < items.size(); ++row)
        m_rows.insert(items[row].get(), int(row));
}

void SelectionTreeModel::refresh()
{
    for (const NeoFileSystemItem::Pointer& root : m_roots)
        refreshBelow(root.get(), indexOf(root.get()));
    // Without roots the last row would be -1, which is no valid range.
    if (!m_roots.empty())
        emit dataChanged(index(0, FileName), index(int(m_roots.size()) - 1, FileSize));
    // A folder that was ticked and no longer is can be opened again: the
    // views ask anew which rows have children.
    emit layoutAboutToBeChanged();
    emit layoutChanged();
}

void SelectionTreeModel::refreshBelow(NeoFileSystemItem* item, const QModelIndex& itemIndex)
{
    // The lists go in first, because isMarked below asks the item itself whether it is included or
    // excluded.
    item->setInclusions(m_editor->inclusionList());
    item->setExclusions(m_editor->exclusionList());
    // A folder that is not listed has no visible rows, so the walk ends here.
    if (!m_listed.contains(item))
        return;
    const NeoFileSystemItem::List& children = childrenOf(item);
    if (isMarked(item)) {
        // A ticked folder is backed up (or left out) whole: nothing to show inside.
        if (!children.empty()) {
            // Views need the old row count before the removal and the new one after it. Taking the
            // item out of m_listed between the two calls drops rowCount from, say, 5 to 0 for the
            // announced rows 0 to 4. An empty folder has no range to announce and takes the other
            // branch.
            beginRemoveRows(itemIndex, 0, int(children.size()) - 1);
            m_listed.remove(item);
            endRemoveRows();
        } else {
            m_listed.remove(item);
        }
        return;
    }
    for (const NeoFileSystemItem::Pointer& child : children)
        refreshBelow(child.get(), indexOf(child.get()));
    if (!children.empty())
        emit dataChanged(index(0, FileName, itemIndex), index(int(children.size()) - 1, FileSize, itemIndex));
}

// Each look at an item's children goes through here with the same two arguments, so that rows,
// counts and pointers refer to the same listing.
const NeoFileSystemItem::List& SelectionTreeModel::childrenOf(NeoFileSystemItem* item) const
{
    return item->children(m_editor->showHiddenFiles(), m_tree == Tree::Exclusions);
}

bool SelectionTreeModel::isMarked(const NeoFileSystemItem* item) const
{
    // An item that cannot tell yet counts as unmarked.
    return (m_tree == Tree::Inclusions ? item->_included() : item->_excluded()).value_or(false);
}

bool SelectionTreeModel::isExpandable(NeoFileSystemItem* item) const
{
    return !isMarked(item) && item->loadAttributes();
}

QModelIndex SelectionTreeModel::index(int row, int column, const QModelIndex& parent) const
{
    if (row < 0 || column < 0 || column >= ColumnCount)
        return {};
    NeoFileSystemItem* parentItem = itemAt(parent);
    if (!parentItem) {
        if (std::size_t(row) >= m_roots.size())
            return {};
        return createIndex(row, column, m_roots[std::size_t(row)].get());
    }
    // Refusing indexes below an unlisted folder keeps this in step with rowCount, which reports 0
    // for it.
    if (!m_listed.contains(parentItem))
        return {};
    const NeoFileSystemItem::List& children = childrenOf(parentItem);
    if (std::size_t(row) >= children.size())
        return {};
    return createIndex(row, column, children[std::size_t(row)].get());
}

QModelIndex SelectionTreeModel::parent(const QModelIndex& index) const
{
    const NeoFileSystemItem* item = itemAt(index);
    // The exclusion tree's roots are made without a parent item.
    if (!item || !item->parent())
        return {};
    // A root that does have a parent item still ends up at the top level, as long as that parent
    // was never given a row.
    return indexOf(item->parent());
}

int SelectionTreeModel::rowCount(const QModelIndex& parent) const
{
    // By Qt's convention only the first column has children.
    if (parent.column() > 0)
        return 0;
    NeoFileSystemItem* item = itemAt(parent);
    if (!item)
        return int(m_roots.size());
    return m_listed.contains(item) ? int(childrenOf(item).size()) : 0;
}

int SelectionTreeModel::columnCount(const QModelIndex&) const { return ColumnCount; }

bool SelectionTreeModel::hasChildren(const QModelIndex& parent) const
{
    NeoFileSystemItem* item = itemAt(parent);
    if (!item)
        return !m_roots.empty();
    if (parent.column() > 0)
        return false;
    // An unlisted folder is judged by isExpandable, so an expander can be drawn without listing
    // its contents. If it turns out empty, fetchMore marks it as listed and the answer becomes
    // false.
    return m_listed.contains(item) ? !childrenOf(item).empty() : isExpandable(item);
}

bool SelectionTreeModel::canFetchMore(const QModelIndex& parent) const
{
    NeoFileSystemItem* item = itemAt(parent);
    return item && !m_listed.contains(item) && isExpandable(item);
}

void SelectionTreeModel::fetchMore(const QModelIndex& parent)
{
    NeoFileSystemItem* item = itemAt(parent);
    if (!item || m_listed.contains(item))
        return;
    const NeoFileSystemItem::List& children = childrenOf(item);
    // Rows are remembered before the insertion is announced, since views may ask for parent() of
    // the new items while it is being processed.
    rememberRows(children);
    if (children.empty()) {
        m_listed.insert(item);
        return;
    }
    // With 3 children this announces rows 0 to 2. The sibling in the name column is used because
    // the caller's index may be in another column.
    beginInsertRows(parent.sibling(parent.row(), FileName), 0, int(children.size()) - 1);
    m_listed.insert(item);
    endInsertRows();
}

std::optional<Qt::CheckState> SelectionTreeModel::checkState(const NeoFileSystemItem* item) const
{
    // The roots have no tick box: the users' and volumes' folders in the
    // inclusion tree, the included folders themselves in the exclusion tree.
    if (item->isRoot() || (m_tree == Tree::Exclusions && !item->parent()))
        return std::nullopt;
    const QStringList listed = m_tree == Tree::Inclusions ? m_editor->inclusionList() : m_editor->exclusionList();
    // Being marked takes precedence over having listed entries below, so such a folder is fully
    // ticked, not mixed.
    if (isMarked(item))
        return Qt::Checked;
    return holdsListedBelow(listed, item->fullPath()) ? Qt::PartiallyChecked : Qt::Unchecked;
}

QVariant SelectionTreeModel::data(const QModelIndex& index, int role) const
{
    const NeoFileSystemItem* item = itemAt(index);
    if (!item)
        return {};
    if (index.column() == FileSize)
        return role == Qt::DisplayRole ? QVariant(item->fileSizeFormatted()) : QVariant();
    switch (role) {
    case Qt::DisplayRole:
        // An included folder heads the exclusion tree with its whole path.
        return m_tree == Tree::Exclusions && !item->parent() ? item->fullPath() : item->displayedName();
    case Qt::DecorationRole:
        return item->icon();
    case Qt::ToolTipRole:
        return item->fullPath();
    case Qt::CheckStateRole: {
        // An invalid value makes the view draw no tick box at all, as opposed to an empty one.
        const std::optional<Qt::CheckState> state = checkState(item);
        return state ? QVariant(int(*state)) : QVariant();
    }
    default:
        return {};
    }
}

bool SelectionTreeModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    NeoFileSystemItem* item = itemAt(index);
    // Asking flags() refuses ticks on roots, on the size column and on folders included only
    // through another folder.
    if (!item || role != Qt::CheckStateRole || !(flags(index) & Qt::ItemIsUserCheckable))
        return false;
    const auto state = Qt::CheckState(value.toInt());
    if (m_tree == Tree::Inclusions)
        m_editor->addInclusionWithButton(item, state);
    else
        m_editor->addExclusionWithButton(item, state);
    // No dataChanged is emitted here; the tick boxes are redrawn when refresh() runs.
    return true;
}

Qt::ItemFlags SelectionTreeModel::flags(const QModelIndex& index) const
{
    const NeoFileSystemItem* item = itemAt(index);
    if (!item)
        return Qt::NoItemFlags;
    Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    if (index.column() != FileName || !checkState(item))
        return flags;
    // A folder inside an included one (a volume of an included root file
    // system) is backed up with it: its tick shows, but cannot be taken away.
    const bool insideInclusion = m_tree == Tree::Inclusions && isMarked(item)
                                 && !m_editor->inclusionList().contains(item->fullPath());
    // The tristate flag is left out, so a user's click on a mixed folder asks for a full tick.
    return insideInclusion ? flags : flags | Qt::ItemIsUserCheckable;
}

QVariant SelectionTreeModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return {};
    if (section == FileName)
        return m_tree == Tree::Inclusions ? tr("Folders to back up") : tr("Items to leave out");
    return section == FileSize ? tr("Size") : QVariant();
}
