/*
 * Serves one folder of a snapshot as a flat list of icons and keeps it in step with single
 * changes. loadPath rebuilds the rows from the snapshot, and the item methods then patch them by
 * path, ignoring paths whose parent isn't the shown folder. Renames and drops aren't carried out
 * here: setData and dropMimeData check them and emit a request. The outcome is expected back
 * through calls such as renameItemAtPath or restoreName. Display values are computed once per node
 * by nodeFor, so a changed item has to pass through it again.
 */
#include "app/browserkit/FolderIconModel.h"

#include "app/browserkit/BrowserFormat.h"
#include "app/browserkit/BrowserIconSource.h"

#include "core/snapshot/DirSnapshot.h"

#include <algorithm>

namespace {
// Stands in for the size of an item not yet known; placeholderFor hides the resulting text with
// hideSize.
constexpr qint64 kPlaceholderSize = -1;
} // namespace

FolderIconModel::FolderIconModel(Options options, BrowserIconSource* icons, QObject* parent)
    : QAbstractListModel(parent),
      m_options(std::move(options)),
      m_icons(icons),
      m_dragDrop(m_options.internalDragFormat, m_options.dragOutUrls)
{
    if (m_icons) {
        connect(m_icons, &BrowserIconSource::iconChanged, this, [this](const QString& path) {
            // The source may report an item that has no row here; such a signal is dropped.
            if (const int row = rowOfPath(path); row >= 0)
                emit dataChanged(index(row), index(row), {Qt::DecorationRole});
        });
        connect(m_icons, &BrowserIconSource::allIconsChanged, this, [this] {
            // With no rows the last index would be invalid, so nothing is announced.
            if (!m_nodes.empty())
                emit dataChanged(index(0), index(int(m_nodes.size()) - 1), {Qt::DecorationRole});
        });
    }
}

// Just swaps the data source. The rows keep showing the old snapshot until loadPath is called.
void FolderIconModel::setSnapshot(std::shared_ptr<const DirSnapshot> snapshot)
{
    m_snapshot = std::move(snapshot);
}

void FolderIconModel::setIconSize(int size)
{
    m_iconSize = size;
    if (!m_nodes.empty())
        emit dataChanged(index(0), index(int(m_nodes.size()) - 1), {Qt::DecorationRole, Qt::SizeHintRole});
}

// Derives the display values from the item. A package is shown like a file: "Notes.app" becomes
// "Notes", with the size its caller has summed, since its own node doesn't give the total. Other
// folders keep a size text but are marked to hide it.
FolderIconModel::Node FolderIconModel::nodeFor(const BrowserItem& item, std::optional<qint64> packageSize)
{
    Node node;
    node.item = item;
    node.name = item.name();
    if (item.isPackage()) {
        node.name = node.name.left(browserkit::paths::baseNameLength(node.name));
        node.sizeText = browserkit::format::sizeText(packageSize.value_or(0));
        return node;
    }
    node.sizeText = browserkit::format::sizeText(item.size);
    node.isFolder = item.isDirectory();
    node.hideSize = node.isFolder;
    return node;
}

// Makes a row for a path of which only the name is known. Its kind stays the default, a plain
// file, until addItemAtPath or updateItemAtPath replaces it.
FolderIconModel::Node FolderIconModel::placeholderFor(const QString& path)
{
    BrowserItem item;
    item.path = path;
    item.size = kPlaceholderSize;
    Node node = nodeFor(item);
    node.hideSize = true;
    node.placeholder = true;
    return node;
}

// Adds up the files below the path with an explicit stack instead of recursion, so depth doesn't
// use up the call stack. Files of 100 and 50 bytes plus one of unknown size give 150. The tree is
// walked afresh on each call, so large packages cost time.
qint64 FolderIconModel::packageSize(const QString& path) const
{
    if (!m_snapshot)
        return 0;
    qint64 total = 0;
    QStringList folders{path};
    while (!folders.isEmpty()) {
        const QString folder = folders.takeLast();
        // A folder that can't be listed counts as empty, so the total then covers just what could
        // be read.
        for (const QVariant& entry : m_snapshot->contentsOfDirectoryAtPath(folder).value_or(QVariantList())) {
            const BrowserItem child = BrowserItem::fromNode(entry.toMap());
            // Tests for a directory, not for opensAsFolder, so packages nested inside are counted
            // too. Links aren't followed.
            if (child.isDirectory())
                folders << browserkit::paths::joined(folder, child.name());
            else
                total += std::max<qint64>(0, child.size.value_or(0));
        }
    }
    return total;
}

// Replaces the rows with the folder's listing in the snapshot's order. Without a path or snapshot,
// or when the listing fails, the model ends up empty. The reset brackets the changes to
// m_currentPath and m_nodes, so views drop their old indexes.
void FolderIconModel::loadPath(const std::optional<QString>& path)
{
    beginResetModel();
    m_currentPath = path;
    m_nodes.clear();
    const std::optional<QVariantList> listing =
        path && m_snapshot ? m_snapshot->contentsOfDirectoryAtPath(*path) : std::nullopt;
    std::optional<Node> last;
    for (const QVariant& entry : listing.value_or(QVariantList())) {
        BrowserItem item = BrowserItem::fromNode(entry.toMap());
        if (!m_showHidden && browserkit::paths::isHiddenName(item.name()))
            continue;
        // Held back and appended after the loop, so it ends the list wherever the listing has it.
        // Its kind is forced to a folder whatever the snapshot says.
        if (m_options.lastFolder && item.path == *m_options.lastFolder) {
            item.kind = BrowserItem::Kind::Folder;
            last = nodeFor(item);
            continue;
        }
        // The costly size walk is done for packages alone.
        m_nodes.push_back(nodeFor(item, item.isPackage() ? std::optional(packageSize(item.path)) : std::nullopt));
    }
    if (last)
        m_nodes.push_back(*last);
    endResetModel();
    if (m_icons && path)
        m_icons->folderShown(*path);
}

// Leaves m_currentPath set, so items announced later for that folder still get rows.
void FolderIconModel::clear()
{
    beginResetModel();
    m_nodes.clear();
    endResetModel();
}

// Searches linearly for the exact path and gives -1 when it has no row.
int FolderIconModel::rowOfPath(const QString& path) const
{
    for (size_t row = 0; row < m_nodes.size(); ++row) {
        if (m_nodes[row].item.path == path)
            return int(row);
    }
    return -1;
}

QString FolderIconModel::pathAt(int row) const
{
    return row >= 0 && row < int(m_nodes.size()) ? m_nodes[size_t(row)].item.path : QString();
}

bool FolderIconModel::isShownHere(const QString& path) const
{
    // Direct children count, deeper items don't. The root has no parent, so the comparison is
    // false for it.
    return m_currentPath && browserkit::paths::parentOf(path) == *m_currentPath;
}

// ---- Upkeep -------------------------------------------------------------------------------------

void FolderIconModel::insertNode(Node node)
{
    auto position = m_nodes.end();
    // If the special last folder is shown, new rows go in front of it. With rows a, b and last, a
    // new c gets row 2 and last moves to row 3.
    const bool lastShown = !m_nodes.empty() && m_options.lastFolder && m_nodes.back().item.path == *m_options.lastFolder;
    if (lastShown && node.item.path != *m_options.lastFolder)
        position = m_nodes.end() - 1;
    const int row = int(position - m_nodes.begin());
    beginInsertRows({}, row, row);
    m_nodes.insert(m_nodes.begin() + row, std::move(node));
    endInsertRows();
}

// Announces an item, replacing a row with the same path so that repeated calls make no duplicates.
// Items of other folders and unwanted hidden names are ignored.
void FolderIconModel::addItemAtPath(const QString& path, const BrowserItem& item)
{
    if (!isShownHere(path) || (!m_showHidden && browserkit::paths::isHiddenName(browserkit::paths::nameOf(path))))
        return;
    BrowserItem placed = item;
    // The path argument wins over the one inside the item, because the row is looked up by it.
    placed.path = path;
    Node node = nodeFor(placed, placed.isPackage() ? std::optional(packageSize(path)) : std::nullopt);
    if (const int row = rowOfPath(path); row >= 0) {
        // A placeholder (or an earlier announcement) becomes the item itself.
        m_nodes[size_t(row)] = std::move(node);
        emit dataChanged(index(row), index(row));
        return;
    }
    insertNode(std::move(node));
}

void FolderIconModel::removeItemAtPath(const QString& path)
{
    if (!isShownHere(path))
        return;
    const int row = rowOfPath(path);
    if (row < 0)
        return;
    // Qt requires this call before the data changes, with the row numbers as they still are.
    beginRemoveRows({}, row, row);
    m_nodes.erase(m_nodes.begin() + row);
    endRemoveRows();
}

// Treats a changed parent as a move and the same parent as a rename in place. With /A shown, /A/x
// to /B/x removes the row, /B/x to /A/x adds one if the item is given, and /A/x to /A/y keeps its
// row and thus its position.
void FolderIconModel::renameItemAtPath(const QString& oldPath, const QString& newPath,
                                       const std::optional<BrowserItem>& moved)
{
    if (browserkit::paths::parentOf(oldPath) != browserkit::paths::parentOf(newPath)) {
        if (isShownHere(oldPath))
            removeItemAtPath(oldPath);
        else if (isShownHere(newPath) && moved)
            addItemAtPath(newPath, *moved);
        return;
    }
    if (!isShownHere(oldPath))
        return;
    const int row = rowOfPath(oldPath);
    if (row < 0)
        return;
    Node& node = m_nodes[size_t(row)];
    // Set before nodeFor runs, because the name and the package test are both derived from the
    // path. Renaming "x" to "x.app" can turn a folder into a package.
    node.item.path = newPath;
    node = nodeFor(node.item, node.item.isPackage() ? std::optional(packageSize(newPath)) : std::nullopt);
    emit dataChanged(index(row), index(row));
}

// Replaces the data of an existing row and never adds one, unlike addItemAtPath.
void FolderIconModel::updateItemAtPath(const QString& path, const BrowserItem& item)
{
    if (!isShownHere(path))
        return;
    const int row = rowOfPath(path);
    if (row < 0)
        return;
    BrowserItem placed = item;
    placed.path = path;
    m_nodes[size_t(row)] = nodeFor(placed, placed.isPackage() ? std::optional(packageSize(path)) : std::nullopt);
    // The source is told first, so a view that reacts to dataChanged asks for the icon after the
    // refresh.
    if (m_icons)
        m_icons->refresh(path);
    emit dataChanged(index(row), index(row));
}

// Renews the icon of a known item. For a path in this folder without a row it inserts a
// placeholder, which holds the place until the item itself is announced.
void FolderIconModel::refreshItemAtPath(const QString& path)
{
    if (path == browserkit::paths::kRoot || !isShownHere(path))
        return;
    if (const int row = rowOfPath(path); row >= 0) {
        if (m_icons)
            m_icons->refresh(path);
        emit dataChanged(index(row), index(row), {Qt::DecorationRole});
        return;
    }
    insertNode(placeholderFor(path));
}

void FolderIconModel::restoreName(const QString& path)
{
    const int row = rowOfPath(path);
    if (row < 0)
        return;
    Node& node = m_nodes[size_t(row)];
    node = nodeFor(node.item, node.item.isPackage() ? std::optional(packageSize(path)) : std::nullopt);
    emit dataChanged(index(row), index(row), {Qt::DisplayRole, Qt::EditRole});
}

// ---- QAbstractItemModel -----------------------------------------------------------------------------

int FolderIconModel::rowCount(const QModelIndex& parent) const
{
    // The list is flat: a valid parent is an item, and items have no children.
    return parent.isValid() ? 0 : int(m_nodes.size());
}

QVariant FolderIconModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= int(m_nodes.size()))
        return {};
    const Node& node = m_nodes[size_t(index.row())];
    switch (role) {
    case Qt::DisplayRole:
    case Qt::EditRole:
        // A package is displayed without its extension but edited with it, so the user sees
        // "Notes" and the editor starts with "Notes.app".
        return role == Qt::EditRole && node.item.isPackage() ? node.item.name() : node.name;
    case Qt::DecorationRole:
        return m_icons ? m_icons->iconFor(node.item, m_iconSize) : ThemeIconSource::kindIcon(node.item);
    case Qt::ToolTipRole:
        return node.item.path;
    case PathRole:
        return node.item.path;
    case IsFolderRole:
        return node.isFolder;
    case SizeTextRole:
        return node.sizeText;
    case HideSizeRole:
        return node.hideSize;
    default:
        return {};
    }
}

Qt::ItemFlags FolderIconModel::flags(const QModelIndex& index) const
{
    // Also returned for the invalid index, which lets empty space accept drops into the shown
    // folder.
    const Qt::ItemFlags drop = m_dragDrop.enabled() ? Qt::ItemIsDropEnabled : Qt::NoItemFlags;
    if (!index.isValid() || index.row() >= int(m_nodes.size()))
        return drop;
    const Node& node = m_nodes[size_t(index.row())];
    Qt::ItemFlags flags = Qt::ItemIsSelectable | Qt::ItemIsEnabled;
    const bool last = m_options.lastFolder && node.item.path == *m_options.lastFolder;
    // Neither kind of row can be dragged or renamed. The last folder still accepts drops; a
    // placeholder doesn't.
    if (node.placeholder || last)
        return flags | (last ? drop : Qt::NoItemFlags);
    if (m_dragDrop.enabled())
        flags |= Qt::ItemIsDragEnabled;
    if (m_namesEditable)
        flags |= Qt::ItemIsEditable;
    if (node.isFolder)
        flags |= drop;
    return flags;
}

// Checks a typed name and asks for the rename, showing the new name ahead of the result. The node
// keeps its old path, so renameItemAtPath or restoreName can find the row afterwards.
bool FolderIconModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    // flags() grants no editing for an invalid or out-of-range index, so this also guards the
    // access to m_nodes below.
    if (role != Qt::EditRole || !(flags(index) & Qt::ItemIsEditable))
        return false;
    Node& node = m_nodes[size_t(index.row())];
    const QString name = value.toString();
    const QString ownName = node.item.name();
    if (browserkit::paths::isUnchangedOrEmpty(name, ownName))
        return false;
    // Compares full names, not displayed ones: "Notes" and "Notes.app" look alike in the view but
    // don't collide. The edited row is left out by address.
    QStringList siblings;
    for (const Node& sibling : m_nodes) {
        if (&sibling != &node)
            siblings << sibling.item.name();
    }
    if (const auto refused = browserkit::paths::checkTypedName(name, siblings, ownName)) {
        emit renameRefused(*refused);
        return false;
    }
    const std::optional<QString> folder = browserkit::paths::parentOf(node.item.path);
    if (!folder)
        return false;
    node.name = node.item.isPackage() ? name.left(browserkit::paths::baseNameLength(name)) : name;
    // Copied before the signals, because a connected slot may change m_nodes and leave the node
    // reference dangling.
    const QString oldPath = node.item.path;
    emit dataChanged(index, index, {Qt::DisplayRole, Qt::EditRole});
    emit renameRequested(oldPath, browserkit::paths::joined(*folder, name));
    return true;
}

QStringList FolderIconModel::mimeTypes() const
{
    return m_dragDrop.mimeTypes();
}

QMimeData* FolderIconModel::mimeData(const QModelIndexList& indexes) const
{
    QList<int> rows;
    for (const QModelIndex& index : indexes)
        rows << index.row();
    // Indexes arrive in selection order; sorting makes the drag follow the rows. A row may occur
    // more than once, which the contains test below filters out.
    std::sort(rows.begin(), rows.end());
    QStringList paths;
    for (int row : rows) {
        const QString path = pathAt(row);
        if (!path.isEmpty() && !paths.contains(path))
            paths << path;
    }
    // The caller takes ownership, as Qt expects of mimeData. Without paths this is null and there
    // is nothing to drag.
    return m_dragDrop.mimeDataFor(paths).release();
}

// Finds the target of a drop: the folder under the pointer, or the shown folder for empty space
// and the gaps between items. Over any other item the result is empty, which canDrop refuses.
QString FolderIconModel::dropFolder(int row, const QModelIndex& parent) const
{
    Q_UNUSED(row)
    if (parent.isValid() && parent.row() < int(m_nodes.size()) && m_nodes[size_t(parent.row())].isFolder)
        return m_nodes[size_t(parent.row())].item.path;
    if (parent.isValid())
        return {};
    return m_currentPath.value_or(QString());
}

bool FolderIconModel::canDropMimeData(const QMimeData* data, Qt::DropAction action, int row, int column,
                                      const QModelIndex& parent) const
{
    Q_UNUSED(action)
    Q_UNUSED(column)
    return m_dragDrop.enabled() && m_dragDrop.canDrop(data, dropFolder(row, parent));
}

// Passes the plan on with the chosen action and leaves the rows alone; they change when the
// receiver reports the result.
bool FolderIconModel::dropMimeData(const QMimeData* data, Qt::DropAction action, int row, int column,
                                   const QModelIndex& parent)
{
    if (!canDropMimeData(data, action, row, column, parent))
        return false;
    emit dropRequested(m_dragDrop.planDrop(data, dropFolder(row, parent), action));
    // False even though the request was sent. With true, Qt's view would accept the action, and
    // after a move the source view may remove the dragged rows itself.
    return false;
}

Qt::DropActions FolderIconModel::supportedDropActions() const
{
    return Qt::CopyAction | Qt::MoveAction;
}

Qt::DropActions FolderIconModel::supportedDragActions() const
{
    return Qt::CopyAction | Qt::MoveAction;
}
