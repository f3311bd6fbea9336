/*
 * Shows a backup snapshot as a tree that is read one folder at a time. Nodes own their children,
 * and a model index carries a bare pointer to its node, so nodes may be freed only between the
 * matching begin and end calls. A folder's listed flag drives the loading: fetchMore() sets it and
 * reads the contents through listChildren(), and reloadFolder() clears it to read them again. The
 * root node is not a row; an invalid index stands for it.
 */
#include "restore/SnapshotTreeModel.h"

#include "core/snapshot/DirSnapshot.h"
#include "core/snapshot/FileAttributeKeys.h"

#include <QLocale>

namespace {

const QString kRootPath = QStringLiteral("/");

QString lastComponent(const QString& path)
{
    const qsizetype slash = path.lastIndexOf(u'/');
    return slash < 0 ? path : path.mid(slash + 1);
}

} // namespace

SnapshotTreeModel::SnapshotTreeModel(Options options, QObject* parent)
    : QAbstractItemModel(parent), m_options(std::move(options)), m_root(std::make_unique<Node>())
{
    m_root->path = kRootPath;
    m_root->isFolder = true;
}

SnapshotTreeModel::~SnapshotTreeModel() = default;

void SnapshotTreeModel::reset(std::shared_ptr<DirSnapshot> snapshot)
{
    // Replacing the root frees the whole old tree, which the reset announces so that views let go
    // of their indexes.
    beginResetModel();
    m_snapshot = std::move(snapshot);
    m_root = std::make_unique<Node>();
    m_root->path = kRootPath;
    m_root->isFolder = true;
    endResetModel();
    // Loading the top level inserts rows with its own begin and end calls, so it has to wait until
    // the reset has ended.
    fetchMore(QModelIndex());
}

// Builds the list without touching the folder, because the caller must announce the number of rows
// before they appear. Without a snapshot, or when it has no contents for the path, the list is
// empty.
std::vector<std::unique_ptr<SnapshotTreeModel::Node>> SnapshotTreeModel::listChildren(Node* folder) const
{
    std::vector<std::unique_ptr<Node>> children;
    const std::optional<QVariantList> contents =
        m_snapshot ? m_snapshot->contentsOfDirectoryAtPath(folder->path) : std::nullopt;
    for (const QVariant& entry : contents.value_or(QVariantList())) {
        const QVariantMap item = entry.toMap();
        auto node = std::make_unique<Node>();
        node->path = item.value(DirSnapshotNodePathKey).toString();
        node->name = lastComponent(node->path);
        node->isFolder = item.value(NSFileType).toString() == NSFileTypeDirectory;
        node->size = item.value(NSFileSize).toLongLong();
        node->modified = item.value(NSFileModificationDate).toDateTime();
        node->parent = folder;
        const bool hidden = node->name.startsWith(u'.');
        // A path that is empty or ends in a slash leaves an empty name and is dropped, since such
        // a node could not be found by name later.
        if (node->name.isEmpty() || (hidden && !m_options.showHiddenFiles) || (m_options.foldersOnly && !node->isFolder))
            continue;
        children.push_back(std::move(node));
    }
    std::sort(children.begin(), children.end(), [](const auto& a, const auto& b) {
        return a->name.compare(b->name, Qt::CaseInsensitive) < 0;
    });
    return children;
}

void SnapshotTreeModel::reloadFolder(const QString& path)
{
    // The root needs its own test, because its index is invalid and would look the same as a path
    // that was not found.
    const bool isRoot = path == kRootPath;
    const QModelIndex folderIndex = isRoot ? QModelIndex() : indexOfPath(path);
    if (!isRoot && !folderIndex.isValid())
        return;
    Node* folder = nodeOf(folderIndex);
    // A folder that has not been read holds nothing stale and is read when it is first opened.
    if (!folder->listed)
        return;
    // Row removal needs a range of at least one row, so an empty folder skips it. Clearing the
    // children frees their subtrees too, and subfolders come back unread.
    if (!folder->children.empty()) {
        beginRemoveRows(folderIndex, 0, int(folder->children.size()) - 1);
        folder->children.clear();
        endRemoveRows();
    }
    // Without this, fetchMore() would take the folder as read and return at once.
    folder->listed = false;
    fetchMore(folderIndex);
}

QString SnapshotTreeModel::pathOf(const QModelIndex& index) const
{
    const Node* node = nodeOf(index);
    // The root, and so also an invalid index, gives an empty text and not "/".
    return node == m_root.get() ? QString() : node->path;
}

QModelIndex SnapshotTreeModel::indexOfPath(const QString& path)
{
    Node* node = m_root.get();
    QModelIndex current;
    for (const QString& name : path.split(u'/', Qt::SkipEmptyParts)) {
        // Reads the levels on the way down as needed, so looking up "/a/b" may insert the rows of
        // the root and of "/a". This is why the method is not const.
        if (canFetchMore(current))
            fetchMore(current);
        // Names are compared exactly, although the sorting ignores case.
        const auto found = std::find_if(node->children.begin(), node->children.end(),
                                        [&](const auto& child) { return child->name == name; });
        if (found == node->children.end())
            return {};
        node = found->get();
        current = indexOf(node);
    }
    return current;
}

SnapshotTreeModel::Node* SnapshotTreeModel::nodeOf(const QModelIndex& index) const
{
    // The pointer is trusted as it is, so the index must come from this model and its node must
    // still exist.
    return index.isValid() ? static_cast<Node*>(index.internalPointer()) : m_root.get();
}

QModelIndex SnapshotTreeModel::indexOf(Node* node) const
{
    if (!node || node == m_root.get())
        return {};
    const auto& siblings = node->parent->children;
    // The row is searched for among the siblings and not stored in the node; the cost grows with
    // the size of the folder.
    const auto at = std::find_if(siblings.begin(), siblings.end(), [&](const auto& s) { return s.get() == node; });
    return createIndex(int(at - siblings.begin()), 0, node);
}

QModelIndex SnapshotTreeModel::index(int row, int column, const QModelIndex& parent) const
{
    const Node* folder = nodeOf(parent);
    if (row < 0 || column < 0 || column >= ColumnCount || row >= int(folder->children.size()))
        return {};
    return createIndex(row, column, folder->children[size_t(row)].get());
}

QModelIndex SnapshotTreeModel::parent(const QModelIndex& child) const
{
    const Node* node = nodeOf(child);
    // A top-level node's parent is the root, for which indexOf() returns an invalid index, as Qt
    // expects.
    return node == m_root.get() ? QModelIndex() : indexOf(node->parent);
}

int SnapshotTreeModel::rowCount(const QModelIndex& parent) const
{
    // Children hang on the first column; answering for the others would repeat the subtree under
    // each cell.
    if (parent.column() > 0)
        return 0;
    return int(nodeOf(parent)->children.size());
}

int SnapshotTreeModel::columnCount(const QModelIndex&) const { return m_options.foldersOnly ? 1 : ColumnCount; }

bool SnapshotTreeModel::hasChildren(const QModelIndex& parent) const
{
    const Node* node = nodeOf(parent);
    // An unread folder claims to have children so that a view offers to open it. Once read and
    // found empty, it stops doing so.
    return node->isFolder && (!node->listed || !node->children.empty());
}

bool SnapshotTreeModel::canFetchMore(const QModelIndex& parent) const
{
    const Node* node = nodeOf(parent);
    return node->isFolder && !node->listed;
}

void SnapshotTreeModel::fetchMore(const QModelIndex& parent)
{
    Node* folder = nodeOf(parent);
    if (!folder->isFolder || folder->listed)
        return;
    // Set before the reading, so a folder that turns out empty is not asked for again until it is
    // reloaded or the model is reset.
    folder->listed = true;
    std::vector<std::unique_ptr<Node>> children = listChildren(folder);
    if (children.empty())
        return;
    beginInsertRows(parent, 0, int(children.size()) - 1);
    // Moving the list moves the owning pointers, not the nodes, so their addresses stay valid for
    // the indexes made from them.
    folder->children = std::move(children);
    endInsertRows();
}

QVariant SnapshotTreeModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid())
        return {};
    const Node* node = nodeOf(index);
    switch (role) {
    case PathRole:
        return node->path;
    case IsFolderRole:
        return node->isFolder;
    case Qt::DisplayRole:
        if (index.column() == NameColumn)
            return node->name;
        // Folders show no size. For files the formatter is optional, and without one the plain
        // number of bytes appears.
        if (index.column() == SizeColumn)
            return node->isFolder ? QString() : m_options.formatSize ? m_options.formatSize(node->size)
                                                                     : QString::number(node->size);
        // Converted to local time first, so the user sees the computer's own clock time.
        if (index.column() == ModifiedColumn)
            return QLocale().toString(node->modified.toLocalTime(), QLocale::ShortFormat);
        return {};
    case Qt::TextAlignmentRole:
        return index.column() == SizeColumn ? QVariant(Qt::AlignRight | Qt::AlignVCenter) : QVariant();
    default:
        return {};
    }
}

QVariant SnapshotTreeModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return {};
    switch (section) {
    case NameColumn:
        return tr("Name");
    case SizeColumn:
        return tr("Size");
    case ModifiedColumn:
        return tr("Date Modified");
    default:
        return {};
    }
}
