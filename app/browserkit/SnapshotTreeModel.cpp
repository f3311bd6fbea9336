/*
 * Serves a directory snapshot as a tree whose folders are listed when first needed. The tree hangs
 * from a root entity that is never a row itself; each entity owns its children, and model indexes
 * carry plain pointers to entities. Unset children mean "not listed yet", an empty list means
 * "listed, nothing in it", and much of the code depends on that difference. Views list folders
 * through fetchMore(), while the owner reports changes through the upkeep calls. Renames and drops
 * only emit requests; the rows follow when the owner calls back.
 */
#include "app/browserkit/SnapshotTreeModel.h"

#include "app/browserkit/BrowserFormat.h"
#include "app/browserkit/BrowserIconSource.h"

#include "core/snapshot/DirSnapshot.h"

#include <QCollator>

#include <algorithm>

namespace {
constexpr int kRowIconSize = 32;
const QString kRootIconName = QStringLiteral("user-home");
} // namespace

SnapshotTreeModel::SnapshotTreeModel(Options options, BrowserIconSource* icons, QObject* parent)
    : QAbstractItemModel(parent),
      m_options(std::move(options)),
      m_icons(icons),
      m_dragDrop(m_options.internalDragFormat, m_options.dragOutUrls)
{
    // Without an icon source data() falls back to icons by kind, and there are no changes to
    // listen for.
    if (m_icons) {
        connect(m_icons, &BrowserIconSource::iconChanged, this, [this](const QString& path) {
            if (TreeEntity* entity = findLoaded(path); entity && entity != m_root.get())
                emit dataChanged(indexOf(entity), indexOf(entity), {Qt::DecorationRole});
        });
        connect(m_icons, &BrowserIconSource::allIconsChanged, this, [this] {
            // A layout change makes views ask for every icon again without a reset, so expanded
            // folders and the selection survive. No entity moves, so persistent indexes stay
            // right.
            emit layoutAboutToBeChanged();
            emit layoutChanged();
        });
    }
}

SnapshotTreeModel::~SnapshotTreeModel() = default;

void SnapshotTreeModel::setSnapshot(std::shared_ptr<const DirSnapshot> snapshot)
{
    // Only stores the snapshot. Lists already read stay as they are until a folder is reloaded or
    // a new root is shown.
    m_snapshot = std::move(snapshot);
}

void SnapshotTreeModel::showRootPath(const QString& path)
{
    // The folder itself is the root entity and so no row: the top level shows its contents, files
    // included.
    resetRoot(TreeEntity::fromItem(BrowserItem::newFolder(path), false));
}

void SnapshotTreeModel::configureAsFolderTree()
{
    // A root without a path gets a single row from listChildren(), the snapshot's top folder.
    // onlyDir passes down to each list below it, which keeps files out of the whole tree.
    auto root = std::make_unique<TreeEntity>();
    root->folder = true;
    root->onlyDir = true;
    root->hasPath = false;
    resetRoot(std::move(root));
}

void SnapshotTreeModel::showSnapshotRoot()
{
    // The same single top row as in the folder tree, but with onlyDir left off, so files are
    // listed too.
    auto root = std::make_unique<TreeEntity>();
    root->folder = true;
    root->hasPath = false;
    resetRoot(std::move(root));
}

QString SnapshotTreeModel::rootPath() const
{
    return m_root && m_root->hasPath ? m_root->item.path : QString();
}

// Takes over the new root and lists its first level at once, within the reset, so the top rows are
// there without a fetch. Entities of the old root are destroyed here; pointers to them must not be
// kept across this call.
void SnapshotTreeModel::resetRoot(std::unique_ptr<TreeEntity> root)
{
    const ChangeScope changing(m_changing);
    beginResetModel();
    m_root = std::move(root);
    m_root->children = listChildren(*m_root);
    // listChildren() sees its folder as const and leaves linking the children to the caller;
    // indexOf() and parent() need the link.
    for (const auto& child : *m_root->children)
        child->parent = m_root.get();
    endResetModel();
}

// ---- Entities -------------------------------------------------------------------------------

TreeEntity* SnapshotTreeModel::entityAt(const QModelIndex& index) const
{
    // An invalid index stands for the root entity, as Qt uses it for the top level. Callers that
    // mean a real row test isValid() first. The result is null as long as no root was set.
    return index.isValid() ? static_cast<TreeEntity*>(index.internalPointer()) : m_root.get();
}

QModelIndex SnapshotTreeModel::indexOf(const TreeEntity* entity, int column) const
{
    // The root has no parent and yields an invalid index, which is just what the begin...Rows
    // calls expect as the parent of top-level rows.
    if (!entity || !entity->parent)
        return {};
    const int row = entity->parent->rowOf(entity);
    return row < 0 ? QModelIndex() : createIndex(row, column, const_cast<TreeEntity*>(entity));
}

// Walks down from the root without listing anything. On each level an exact match wins; otherwise
// the first folder at or above the path is entered. Looking for /a/b/c while /a/b is not listed
// yet stops at /a/b and returns null, so upkeep calls leave unopened folders alone.
TreeEntity* SnapshotTreeModel::findLoaded(const QString& path) const
{
    TreeEntity* current = m_root.get();
    while (current) {
        if (current->hasPath && current->item.path == path)
            return current;
        if (!current->children)
            return nullptr;
        TreeEntity* next = nullptr;
        for (const auto& child : *current->children) {
            if (child->hasPath && child->item.path == path)
                return child.get();
            if (!next && child->folder && child->hasPath && browserkit::paths::isAtOrBelow(path, child->item.path))
                next = child.get();
        }
        current = next;
    }
    return nullptr;
}

bool SnapshotTreeModel::isLastFolder(const QString& path) const
{
    return m_options.lastFolder && path == *m_options.lastFolder;
}

std::vector<std::unique_ptr<TreeEntity>> SnapshotTreeModel::listChildren(const TreeEntity& folder) const
{
    std::vector<std::unique_ptr<TreeEntity>> list;
    // A folder without a path is one of the artificial roots; its only child is the snapshot's top
    // folder under the owner's title.
    if (!folder.hasPath) {
        auto top = TreeEntity::fromItem(BrowserItem::newFolder(browserkit::paths::kRoot), folder.onlyDir);
        top->title = m_options.rootTitle;
        list.push_back(std::move(top));
        return list;
    }
    // No snapshot and a folder the snapshot cannot list both end as an empty list, not as an
    // error.
    const std::optional<QVariantList> listing =
        m_snapshot ? m_snapshot->contentsOfDirectoryAtPath(folder.item.path) : std::nullopt;
    for (const QVariant& node : listing.value_or(QVariantList())) {
        const BrowserItem item = BrowserItem::fromNode(node.toMap());
        if (isListed(item, folder.onlyDir))
            list.push_back(TreeEntity::fromItem(item, folder.onlyDir));
    }
    // The entities are new and have no lists of their own, so sorting this level is enough.
    sortList(list, false);
    return list;
}

bool SnapshotTreeModel::isListed(const BrowserItem& item, bool onlyDir) const
{
    if (onlyDir && !item.opensAsFolder())
        return false;
    return m_showHidden || !browserkit::paths::isHiddenName(item.name());
}

void SnapshotTreeModel::loadChildren(TreeEntity& folder)
{
    // Files and folders already listed are left alone, so repeated calls are harmless; a folder is
    // listed again only after its children were unset.
    if (folder.children || !folder.folder)
        return;
    std::vector<std::unique_ptr<TreeEntity>> list = listChildren(folder);
    // No rows means no insert signals: the range would run from 0 to -1, which Qt does not accept.
    // The empty list still marks the folder as listed.
    if (list.empty()) {
        folder.children.emplace();
        return;
    }
    const QModelIndex parentIndex = indexOf(&folder);
    const ChangeScope changing(m_changing);
    beginInsertRows(parentIndex, 0, int(list.size()) - 1);
    // The parents are set before endInsertRows(), because views may ask for parent() of the new
    // rows as soon as it runs.
    for (const auto& child : list)
        child->parent = &folder;
    folder.children = std::move(list);
    endInsertRows();
}

// Tells whether a folder gets an expander, without creating entities or signalling rows. An
// unlisted folder is checked against the snapshot with the same filter as its later listing, so
// one that holds only files shows no expander in a folder tree. The last-place folder never
// expands.
bool SnapshotTreeModel::mayExpand(const TreeEntity& folder) const
{
    if (!folder.folder)
        return false;
    if (!folder.hasPath)
        return true;
    if (isLastFolder(folder.item.path))
        return false;
    // Once listed, the list itself decides, as upkeep may have added or removed rows since.
    if (folder.children)
        return !folder.children->empty();
    const std::optional<QVariantList> listing =
        m_snapshot ? m_snapshot->contentsOfDirectoryAtPath(folder.item.path) : std::nullopt;
    if (!listing)
        return false;
    return std::any_of(listing->cbegin(), listing->cend(), [this, &folder](const QVariant& node) {
        return isListed(BrowserItem::fromNode(node.toMap()), folder.onlyDir);
    });
}

// ---- Order ----------------------------------------------------------------------------------

bool SnapshotTreeModel::lessThan(const TreeEntity& a, const TreeEntity& b) const
{
    // Made once and shared by all comparisons. Numeric mode puts "file2" before "file10", and case
    // is ignored.
    static const QCollator collator = [] {
        QCollator made;
        made.setNumericMode(true);
        made.setCaseSensitivity(Qt::CaseInsensitive);
        return made;
    }();
    // The name decides when the chosen column is equal, and also when no column is chosen.
    const int byName = collator.compare(a.title, b.title);
    switch (m_sortColumn.value_or(NameColumn)) {
    case SizeColumn:
        // An unknown size counts as 0, so two items without a size fall through to the name.
        if (a.item.size.value_or(0) != b.item.size.value_or(0))
            return a.item.size.value_or(0) < b.item.size.value_or(0);
        break;
    case DateColumn:
        if (a.item.modified != b.item.modified)
            return a.item.modified.value_or(QDateTime()) < b.item.modified.value_or(QDateTime());
        break;
    default:
        break;
    }
    return byName < 0;
}

void SnapshotTreeModel::placeLastFolderLast(std::vector<std::unique_ptr<TreeEntity>>& list) const
{
    // The stable partition keeps the snapshot's order among all other entities. Without a
    // configured last folder nothing moves.
    std::stable_partition(list.begin(), list.end(),
                          [this](const auto& entity) { return !isLastFolder(entity->item.path); });
}

void SnapshotTreeModel::sortList(std::vector<std::unique_ptr<TreeEntity>>& list, bool recursive) const
{
    if (m_sortColumn) {
        std::stable_sort(list.begin(), list.end(), [this](const auto& a, const auto& b) {
            // Descending order swaps the arguments instead of negating the result: a negated
            // comparison would call equal items less than each other, which std::stable_sort does
            // not allow.
            return m_sortOrder == Qt::AscendingOrder ? lessThan(*a, *b) : lessThan(*b, *a);
        });
    } else {
        placeLastFolderLast(list);
    }
    if (!recursive)
        return;
    // Only lists already read are sorted here; the others are sorted by listChildren() when they
    // are read.
    for (const auto& entity : list) {
        if (entity->children)
            sortList(*entity->children, true);
    }
}

void SnapshotTreeModel::sort(int column, Qt::SortOrder order)
{
    if (column < 0 || column >= columnCount()) {
        // No order chosen: lists keep the snapshot's order, the last-place folder last, from their next listing.
        m_sortColumn.reset();
        return;
    }
    // With nothing listed there are no rows to rearrange, so the order is just remembered for the
    // next listing.
    if (!m_root || !m_root->children) {
        m_sortColumn = column;
        m_sortOrder = order;
        return;
    }
    const ChangeScope changing(m_changing);
    m_sortColumn = column;
    m_sortOrder = order;
    emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    // Persistent indexes hold row numbers, which sorting changes, while the entities stay at their
    // addresses because only the owning pointers move. So each index is noted as entity and column
    // and rebuilt afterwards: a folder going from row 4 to row 1 keeps its selection and
    // expansion.
    const QModelIndexList before = persistentIndexList();
    std::vector<std::pair<TreeEntity*, int>> held;
    held.reserve(size_t(before.size()));
    for (const QModelIndex& index : before)
        held.emplace_back(entityAt(index), index.column());
    sortList(*m_root->children, true);
    QModelIndexList after;
    after.reserve(before.size());
    for (const auto& [entity, column] : held)
        after.append(indexOf(entity, column));
    changePersistentIndexList(before, after);
    emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

// ---- Finding rows ------------------------------------------------------------------------------

QModelIndex SnapshotTreeModel::indexForPath(const QString& path)
{
    // Goes down like findLoaded() but lists each folder on the way, so it can insert rows and emit
    // signals. The result is invalid for the root, which is no row, and for a path that the
    // filters hide or the snapshot does not list.
    TreeEntity* current = m_root.get();
    while (current) {
        if (current != m_root.get() && current->item.path == path)
            return indexOf(current);
        loadChildren(*current);
        if (!current->children)
            return {};
        TreeEntity* next = nullptr;
        for (const auto& child : *current->children) {
            if (child->hasPath && child->item.path == path)
                return indexOf(child.get());
            if (!next && child->folder && browserkit::paths::isAtOrBelow(path, child->item.path))
                next = child.get();
        }
        current = next;
    }
    return {};
}

QString SnapshotTreeModel::pathAt(const QModelIndex& index) const
{
    // For an invalid index this is the root's path, or an empty string when the root has none.
    const TreeEntity* entity = entityAt(index);
    return entity && entity->hasPath ? entity->item.path : QString();
}

bool SnapshotTreeModel::isFolderAt(const QModelIndex& index) const
{
    const TreeEntity* entity = entityAt(index);
    return entity && entity->folder;
}

QString SnapshotTreeModel::dropFolderAt(const QModelIndex& index) const
{
    const TreeEntity* entity = entityAt(index);
    if (!entity || !entity->hasPath)
        return {};
    if (entity->folder)
        return entity->item.path;
    // A file stands for the folder it lies in: /docs/a.txt gives /docs.
    return browserkit::paths::parentOf(entity->item.path).value_or(QString());
}

// ---- Upkeep ------------------------------------------------------------------------------------

void SnapshotTreeModel::appendChild(TreeEntity& folder, std::unique_ptr<TreeEntity> child)
{
    // The folder must have been listed already; callers check this before they get here.
    auto& list = *folder.children;
    auto position = list.end();
    if (m_sortColumn) {
        // The upper bound puts a new child behind its equals. It relies on the list being in the
        // current sort order.
        position = std::upper_bound(list.begin(), list.end(), child, [this](const auto& a, const auto& b) {
            return m_sortOrder == Qt::AscendingOrder ? lessThan(*a, *b) : lessThan(*b, *a);
        });
    } else if (!isLastFolder(child->item.path)) {
        // In snapshot order a new child goes to the end, but before the last-place folder if that
        // is in this list.
        position = std::find_if(list.begin(), list.end(),
                                [this](const auto& entity) { return isLastFolder(entity->item.path); });
    }
    const int row = int(position - list.begin());
    const ChangeScope changing(m_changing);
    beginInsertRows(indexOf(&folder), row, row);
    child->parent = &folder;
    // Entities moved in from elsewhere take on the filter of their new folder, which later
    // listings below them use.
    child->onlyDir = folder.onlyDir;
    list.insert(list.begin() + row, std::move(child));
    endInsertRows();
}

void SnapshotTreeModel::insertEntityAtPath(const QString& path, const std::optional<BrowserItem>& item)
{
    if (!item || !m_root)
        return;
    // Items the tree filters out get no row, just as when their folder is listed.
    if (!isListed(*item, m_root->onlyDir))
        return;
    const std::optional<QString> parentPath = browserkit::paths::parentOf(path);
    TreeEntity* folder = parentPath ? findLoaded(*parentPath) : nullptr;
    if (!folder || !folder->folder)
        return;
    if (!folder->children) {
        // Not listed yet: it lists the new item when it is opened; its expander may change now.
        if (folder != m_root.get())
            emit dataChanged(indexOf(folder), indexOf(folder, lastColumn()));
        return;
    }
    BrowserItem placed = *item;
    // The given path wins over the one in the item, so later lookups by that path find the row.
    placed.path = path;
    // A path has at most one row in its folder; a second report of the same item updates the row.
    if (folder->childWithPath(path)) {
        updateEntityAtPath(path, placed);
        return;
    }
    appendChild(*folder, TreeEntity::fromItem(placed, folder->onlyDir));
}

void SnapshotTreeModel::updateEntityAtPath(const QString& path, const std::optional<BrowserItem>& item)
{
    TreeEntity* entity = findLoaded(path);
    if (!entity || entity == m_root.get())
        return;
    // Without an item only the icon is refreshed and the row redrawn.
    if (item) {
        const bool wasFolder = entity->folder;
        entity->item = *item;
        entity->item.path = path;
        entity->title = entity->item.name();
        // A row keeps its kind for as long as it exists, so an update cannot leave a file with
        // children.
        entity->folder = wasFolder;
    }
    if (m_icons)
        m_icons->refresh(path);
    emit dataChanged(indexOf(entity), indexOf(entity, lastColumn()));
}

void SnapshotTreeModel::reloadFolderAtPath(const QString& path)
{
    TreeEntity* folder = findLoaded(path);
    if (!folder || !folder->folder)
        return;
    if (folder == m_root.get()) {
        // resetRoot() takes ownership of its argument, so the root is taken out of the member,
        // stripped of its children and handed back.
        std::unique_ptr<TreeEntity> root = std::move(m_root);
        root->children.reset();
        resetRoot(std::move(root));
        return;
    }
    // Only a list with rows is announced as removed; an empty one would give an invalid range.
    if (folder->children && !folder->children->empty()) {
        const ChangeScope changing(m_changing);
        beginRemoveRows(indexOf(folder), 0, int(folder->children->size()) - 1);
        folder->children.reset();
        endRemoveRows();
    }
    // Also drops an empty list. If it stayed set, loadChildren() would take the folder for listed
    // and return at once.
    folder->children.reset();
    loadChildren(*folder);
    // The folder may have become empty or stopped being so, and its expander is drawn again with
    // the row.
    emit dataChanged(indexOf(folder), indexOf(folder, lastColumn()));
}

void SnapshotTreeModel::removeEntityAtPath(const QString& path)
{
    TreeEntity* entity = findLoaded(path);
    // The root has no parent and so is never removed here.
    if (!entity || !entity->parent)
        return;
    TreeEntity* folder = entity->parent;
    const int row = folder->rowOf(entity);
    const ChangeScope changing(m_changing);
    beginRemoveRows(indexOf(folder), row, row);
    // Erasing destroys the entity with everything below it, so the pointer found above is dead
    // from here on.
    folder->children->erase(folder->children->begin() + row);
    endRemoveRows();
}

void SnapshotTreeModel::moveEntity(const QString& oldPath, const QString& newPath)
{
    if (!m_root || oldPath.isEmpty() || newPath.isEmpty())
        return;
    TreeEntity* entity = findLoaded(oldPath);
    // When the shown root itself moves, its rows stay and only paths change.
    if (entity == m_root.get()) {
        m_root->relocate(newPath);
        return;
    }
    const std::optional<QString> newParent = browserkit::paths::parentOf(newPath);
    TreeEntity* target = newParent ? findLoaded(*newParent) : nullptr;
    // A target that is unknown or not listed takes no row; once opened, it lists the item from the
    // snapshot.
    const bool targetListed = target && target->folder && target->children;
    std::unique_ptr<TreeEntity> moved;
    if (entity) {
        TreeEntity* folder = entity->parent;
        const int row = folder->rowOf(entity);
        const ChangeScope changing(m_changing);
        // The move is signalled as a removal and an insertion, since the item may leave the listed
        // part of the tree or enter it. The entity is taken out whole, with the lists already read
        // below it.
        beginRemoveRows(indexOf(folder), row, row);
        moved = std::move((*folder->children)[size_t(row)]);
        folder->children->erase(folder->children->begin() + row);
        endRemoveRows();
        moved->parent = nullptr;
        // Relocated before it is inserted, because appendChild() chooses the place by title and
        // path.
        moved->relocate(newPath);
    } else if (targetListed && m_snapshot) {
        // Moved in from a folder not listed here: the snapshot has it at its new place.
        const QVariantMap attributes = m_snapshot->attributesOfItemAtPath(newPath);
        if (!attributes.isEmpty())
            moved = TreeEntity::fromItem(BrowserItem::fromAttributes(newPath, attributes), target->onlyDir);
    }
    // Returning here destroys an entity already taken out. Moving /a/x to /b while /b is not
    // listed just removes the row under /a.
    if (!moved || !targetListed || (m_root->onlyDir && !moved->folder))
        return;
    // An item already at the new path gives way, so the folder does not end up with two rows for
    // one path.
    if (target->childWithPath(newPath))
        removeEntityAtPath(newPath);
    appendChild(*target, std::move(moved));
}

void SnapshotTreeModel::refreshPath(const QString& path)
{
    if (path == browserkit::paths::kRoot || path.isEmpty())
        return;
    // A known row gets its icon anew. An unknown path is looked up in the snapshot and inserted if
    // found, which is how an item being made gets its row.
    if (TreeEntity* entity = findLoaded(path)) {
        if (entity == m_root.get())
            return;
        if (m_icons)
            m_icons->refresh(path);
        emit dataChanged(indexOf(entity), indexOf(entity), {Qt::DecorationRole});
        return;
    }
    if (!m_snapshot)
        return;
    const QVariantMap attributes = m_snapshot->attributesOfItemAtPath(path);
    if (!attributes.isEmpty())
        insertEntityAtPath(path, BrowserItem::fromAttributes(path, attributes));
}

void SnapshotTreeModel::refreshSizes(const QStringList& paths)
{
    for (const QString& path : paths) {
        TreeEntity* folder = findLoaded(path);
        // Only the size cell is redrawn; cellText() then asks the owner's folderSize again.
        if (folder && folder != m_root.get() && folder->folder)
            emit dataChanged(indexOf(folder, SizeColumn), indexOf(folder, SizeColumn), {Qt::DisplayRole});
    }
}

void SnapshotTreeModel::restoreTitle(const QString& path)
{
    TreeEntity* entity = findLoaded(path);
    if (!entity || entity == m_root.get())
        return;
    // Undoes the title setData() showed ahead of the rename. The top folder goes back to the
    // owner's title, as it is not shown under its own name.
    entity->title = entity->item.path == browserkit::paths::kRoot ? m_options.rootTitle : entity->item.name();
    emit dataChanged(indexOf(entity), indexOf(entity), {Qt::DisplayRole, Qt::EditRole});
}

// ---- QAbstractItemModel ---------------------------------------------------------------------------

QModelIndex SnapshotTreeModel::index(int row, int column, const QModelIndex& parent) const
{
    const TreeEntity* folder = entityAt(parent);
    if (!folder || !folder->children || row < 0 || row >= int(folder->children->size()) || column < 0 ||
        column >= columnCount())
        return {};
    return createIndex(row, column, (*folder->children)[size_t(row)].get());
}

QModelIndex SnapshotTreeModel::parent(const QModelIndex& child) const
{
    const TreeEntity* entity = child.isValid() ? entityAt(child) : nullptr;
    // Top-level rows report an invalid parent, because the root entity is not a row.
    if (!entity || !entity->parent || entity->parent == m_root.get())
        return {};
    return indexOf(entity->parent);
}

int SnapshotTreeModel::rowCount(const QModelIndex& parent) const
{
    // By Qt's convention only cells of the first column have children.
    if (parent.column() > 0)
        return 0;
    const TreeEntity* folder = entityAt(parent);
    // An unlisted folder counts 0 rows although hasChildren() may be true; this is what makes a
    // view call fetchMore().
    return folder && folder->children ? int(folder->children->size()) : 0;
}

// Without versionsText the number of the versions column serves as the count, which leaves that
// column out. index() and sort() take their limits from here.
int SnapshotTreeModel::columnCount(const QModelIndex& parent) const
{
    Q_UNUSED(parent)
    return m_options.versionsText ? ColumnCount : VersionsColumn;
}

bool SnapshotTreeModel::hasChildren(const QModelIndex& parent) const
{
    if (parent.column() > 0)
        return false;
    const TreeEntity* folder = entityAt(parent);
    return folder && mayExpand(*folder);
}

bool SnapshotTreeModel::canFetchMore(const QModelIndex& parent) const
{
    const TreeEntity* folder = entityAt(parent);
    // Tests for unset children, so a folder listed as empty is not fetched over and over.
    return folder && folder->folder && !folder->children && mayExpand(*folder);
}

void SnapshotTreeModel::fetchMore(const QModelIndex& parent)
{
    if (TreeEntity* folder = entityAt(parent))
        loadChildren(*folder);
}

QVariant SnapshotTreeModel::data(const QModelIndex& index, int role) const
{
    const TreeEntity* entity = index.isValid() ? entityAt(index) : nullptr;
    if (!entity)
        return {};
    switch (role) {
    case PathRole:
        return entity->item.path;
    case IsFolderRole:
        return entity->folder;
    case Qt::DisplayRole:
    case Qt::EditRole:
        return cellText(*entity, index.column());
    case Qt::DecorationRole:
        if (index.column() != NameColumn)
            return {};
        // The top folder gets the home icon only as a row under a root without a path; a theme
        // lacking it falls back to the icon by kind.
        if (entity->item.path == browserkit::paths::kRoot && !m_root->hasPath)
            return QIcon::fromTheme(kRootIconName, ThemeIconSource::kindIcon(entity->item));
        return m_icons ? m_icons->iconFor(entity->item, kRowIconSize) : ThemeIconSource::kindIcon(entity->item);
    case Qt::TextAlignmentRole:
        return index.column() == SizeColumn || index.column() == VersionsColumn
                   ? QVariant(Qt::AlignRight | Qt::AlignVCenter)
                   : QVariant();
    default:
        return {};
    }
}

QString SnapshotTreeModel::cellText(const TreeEntity& entity, int column) const
{
    if (column == NameColumn)
        return entity.title;
    // Folders show no date and no versions, and a size only if the owner supplies folderSize and
    // it knows a value. Otherwise the cell stays empty.
    if (entity.folder) {
        const std::optional<qint64> size =
            column == SizeColumn && m_options.folderSize ? m_options.folderSize(entity.item.path) : std::nullopt;
        return size ? browserkit::format::sizeText(size) : QString();
    }
    switch (column) {
    case SizeColumn:
        return browserkit::format::itemSizeText(entity.item.path, entity.item.size);
    case DateColumn:
        return browserkit::format::dateText(entity.item.modified);
    case VersionsColumn:
        return m_options.versionsText ? m_options.versionsText(entity.item) : QString();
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
    case DateColumn:
        return tr("Date Modified");
    case VersionsColumn:
        return tr("Versions");
    default:
        return {};
    }
}

Qt::ItemFlags SnapshotTreeModel::flags(const QModelIndex& index) const
{
    const TreeEntity* entity = index.isValid() ? entityAt(index) : nullptr;
    // The empty area below the rows has an invalid index; it takes drops for the root's folder.
    if (!entity)
        return m_dragDrop.enabled() ? Qt::ItemIsDropEnabled : Qt::NoItemFlags;
    Qt::ItemFlags flags = Qt::ItemIsSelectable | Qt::ItemIsEnabled;
    // The top folder and the last-place folder can be neither dragged nor renamed, but as folders
    // they still take drops.
    const bool special = entity->item.path == browserkit::paths::kRoot || isLastFolder(entity->item.path);
    if (!special && m_dragDrop.enabled())
        flags |= Qt::ItemIsDragEnabled;
    if (entity->folder && m_dragDrop.enabled())
        flags |= Qt::ItemIsDropEnabled;
    if (m_namesEditable && !special && index.column() == NameColumn)
        flags |= Qt::ItemIsEditable;
    return flags;
}

bool SnapshotTreeModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    TreeEntity* entity = index.isValid() ? entityAt(index) : nullptr;
    if (!entity || role != Qt::EditRole || index.column() != NameColumn || !(flags(index) & Qt::ItemIsEditable))
        return false;
    const QString name = value.toString();
    const QString ownName = entity->item.name();
    // Leaving the editor without a real change is no rename: nothing is emitted.
    if (browserkit::paths::isUnchangedOrEmpty(name, ownName))
        return false;
    QStringList siblings;
    for (const auto& sibling : *entity->parent->children) {
        // The item's own name is left out of the siblings, so it cannot count as a clash with
        // itself.
        if (sibling.get() != entity)
            siblings << sibling->item.name();
    }
    if (const auto refused = browserkit::paths::checkTypedName(name, siblings, ownName)) {
        emit renameRefused(*refused);
        return false;
    }
    const std::optional<QString> folder = browserkit::paths::parentOf(entity->item.path);
    if (!folder)
        return false;
    // Only the title changes, so the view shows the typed name at once. The item keeps its old
    // name and path until moveEntity() relocates it, or restoreTitle() brings the old title back.
    entity->title = name;
    emit dataChanged(index, index, {Qt::DisplayRole, Qt::EditRole});
    // Typing b.txt for /docs/a.txt asks for a rename from /docs/a.txt to /docs/b.txt.
    emit renameRequested(entity->item.path, browserkit::paths::joined(*folder, name));
    return true;
}

QStringList SnapshotTreeModel::mimeTypes() const
{
    return m_dragDrop.mimeTypes();
}

QMimeData* SnapshotTreeModel::mimeData(const QModelIndexList& indexes) const
{
    QStringList paths;
    for (const QModelIndex& index : indexes) {
        const QString path = pathAt(index);
        // A selected row can come with one index per column, so only the name column counts and
        // each path is taken once.
        if (index.column() == NameColumn && !path.isEmpty() && !paths.contains(path))
            paths << path;
    }
    // Qt's caller takes ownership of the returned object, hence the release.
    return m_dragDrop.mimeDataFor(paths).release();
}

bool SnapshotTreeModel::canDropMimeData(const QMimeData* data, Qt::DropAction action, int row, int column,
                                        const QModelIndex& parent) const
{
    Q_UNUSED(action)
    Q_UNUSED(column)
    if (!m_dragDrop.enabled())
        return false;
    // A negative row with a valid parent means a drop right on an item, which must be a folder. A
    // drop between rows has the surrounding folder as its parent.
    const bool ontoItem = row < 0 && parent.isValid();
    if (ontoItem && !isFolderAt(parent))
        return false;
    // A drop on the background goes to the root's folder; the path is empty when the root has
    // none.
    return m_dragDrop.canDrop(data, parent.isValid() ? dropFolderAt(parent) : rootPath());
}

bool SnapshotTreeModel::dropMimeData(const QMimeData* data, Qt::DropAction action, int row, int column,
                                     const QModelIndex& parent)
{
    // The same check as while hovering, so no plan is made for a drop the model would not accept.
    if (!canDropMimeData(data, action, row, column, parent))
        return false;
    const BrowserDragDrop::DropPlan plan =
        m_dragDrop.planDrop(data, parent.isValid() ? dropFolderAt(parent) : rootPath(), action);
    emit dropRequested(plan);
    // The rows change when the owner's operations come back, never through the view.
    return false;
}

Qt::DropActions SnapshotTreeModel::supportedDropActions() const
{
    return Qt::CopyAction | Qt::MoveAction;
}

Qt::DropActions SnapshotTreeModel::supportedDragActions() const
{
    return Qt::CopyAction | Qt::MoveAction;
}
