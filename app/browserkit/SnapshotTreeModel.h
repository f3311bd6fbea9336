#pragma once

#include "app/browserkit/BrowserDragDrop.h"
#include "app/browserkit/BrowserPaths.h"
#include "app/browserkit/TreeEntity.h"

#include <QAbstractItemModel>
#include <QIcon>
#include <QPointer>

#include <functional>

#include <memory>
#include <optional>

class BrowserIconSource;
class DirSnapshot;

// A lazy tree over a snapshot, in one of two modes:
//  - a list tree (showRootPath): the folder's items in columns name, size and
//    date, folders expanding into their children;
//  - a folder tree (configureAsFolderTree): one top row for the snapshot's root,
//    titled with `rootTitle`, and its folders below it.
// A folder lists its children from the snapshot the first time a view asks
// (canFetchMore/fetchMore) and keeps the list; the owner keeps the lists in
// step through the upkeep calls after it changed the snapshot.
//
// The last-place folder (`lastFolder`, the file space's trash) comes after its
// siblings while no sort order is chosen and never expands. Every path
// comparison takes whole components.
//
// Editing a name checks it against its siblings; a refused name is put back
// and renameRefused() says why, an accepted one shows at once and
// renameRequested() asks the owner to carry it out (the path changes when the
// owner moves the row). Drops are planned by the shared drag-and-drop rules
// and handed to the owner as dropRequested(); without a drag format the tree
// offers no drags and takes no drops.
//
// Owners may add a versions column (versionsText) and a folder's size
// (folderSize: asked each time the row is drawn; refreshSizes() redraws the
// rows whose size arrived). Hidden items (names beginning with ".") are
// listed unless setShowHiddenFiles(false). UI thread only.
class SnapshotTreeModel : public QAbstractItemModel {
    Q_OBJECT
public:
    enum Column { NameColumn = 0, SizeColumn, DateColumn, VersionsColumn, ColumnCount };
    enum Role { PathRole = Qt::UserRole + 1, IsFolderRole };

    struct Options {
        QString rootTitle;
        std::optional<QString> lastFolder;
        QString internalDragFormat;
        BrowserDragDrop::DragOutUrls dragOutUrls;
        // The text of a file's versions column; none: the tree has no such column.
        std::function<QString(const BrowserItem& file)> versionsText;
        // A folder's size when it is known; none: folders show no size.
        std::function<std::optional<qint64>(const QString& folder)> folderSize;
    };

    SnapshotTreeModel(Options options, BrowserIconSource* icons, QObject* parent = nullptr);
    ~SnapshotTreeModel() override;

    void setSnapshot(std::shared_ptr<const DirSnapshot> snapshot);
    const DirSnapshot* snapshot() const { return m_snapshot.get(); }
    void showRootPath(const QString& path);
    void configureAsFolderTree();
    // The whole snapshot under one top row for its root, titled `rootTitle`, folders and files.
    void showSnapshotRoot();
    // Takes effect from the next listing: the owner shows its folders again.
    void setShowHiddenFiles(bool show) { m_showHidden = show; }
    bool isFolderTree() const { return m_root && m_root->onlyDir; }
    QString rootPath() const;
    // While the model reorders or changes its rows: a view's current row moving then is no choice of the user.
    bool isChanging() const { return m_changing > 0; }
    void setNamesEditable(bool editable) { m_namesEditable = editable; }
    bool offersDragAndDrop() const { return m_dragDrop.enabled(); }

    // ---- Finding rows ------------------------------------------------------------------------
    // The row of the path, loading the folders on the way (whole components).
    QModelIndex indexForPath(const QString& path);
    QString pathAt(const QModelIndex& index) const;
    bool isFolderAt(const QModelIndex& index) const;
    // The folder a drop at the index lands in: the folder itself, a file's folder,
    // the shown folder for no index.
    QString dropFolderAt(const QModelIndex& index) const;

    // ---- Upkeep after the owner changed the snapshot -------------------------------------------
    void insertEntityAtPath(const QString& path, const std::optional<BrowserItem>& item);
    void updateEntityAtPath(const QString& path, const std::optional<BrowserItem>& item);
    void reloadFolderAtPath(const QString& path);
    void removeEntityAtPath(const QString& path);
    void moveEntity(const QString& oldPath, const QString& newPath);
    // The item's icon anew; a missing item is listed from the snapshot when it has it.
    void refreshPath(const QString& path);
    // The row's shown name back to its path's (after a refused rename).
    void restoreTitle(const QString& path);
    // The size cells of the listed folders among the paths, drawn again.
    void refreshSizes(const QStringList& paths);

    // ---- QAbstractItemModel ---------------------------------------------------------------------
    QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    bool hasChildren(const QModelIndex& parent = {}) const override;
    bool canFetchMore(const QModelIndex& parent) const override;
    void fetchMore(const QModelIndex& parent) override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
    void sort(int column, Qt::SortOrder order = Qt::AscendingOrder) override;
    QStringList mimeTypes() const override;
    QMimeData* mimeData(const QModelIndexList& indexes) const override;
    bool canDropMimeData(const QMimeData* data, Qt::DropAction action, int row, int column,
                         const QModelIndex& parent) const override;
    bool dropMimeData(const QMimeData* data, Qt::DropAction action, int row, int column,
                      const QModelIndex& parent) override;
    Qt::DropActions supportedDropActions() const override;
    Qt::DropActions supportedDragActions() const override;

signals:
    void renameRequested(const QString& oldPath, const QString& newPath);
    void renameRefused(const browserkit::paths::RefusedName& reason);
    void dropRequested(const BrowserDragDrop::DropPlan& plan);

private:
    struct ChangeScope {
        explicit ChangeScope(int& depth) : m_depth(depth) { ++m_depth; }
        ~ChangeScope() { --m_depth; }
        ChangeScope(const ChangeScope&) = delete;
        ChangeScope& operator=(const ChangeScope&) = delete;
        int& m_depth;
    };

    TreeEntity* entityAt(const QModelIndex& index) const;
    QModelIndex indexOf(const TreeEntity* entity, int column = 0) const;
    // The entity of the path among the loaded lists (no loading); the root when the path is its own.
    TreeEntity* findLoaded(const QString& path) const;
    std::vector<std::unique_ptr<TreeEntity>> listChildren(const TreeEntity& folder) const;
    bool isListed(const BrowserItem& item, bool onlyDir) const;
    int lastColumn() const { return columnCount() - 1; }
    QString cellText(const TreeEntity& entity, int column) const;
    void loadChildren(TreeEntity& folder);
    bool mayExpand(const TreeEntity& folder) const;
    bool isLastFolder(const QString& path) const;
    bool lessThan(const TreeEntity& a, const TreeEntity& b) const;
    void sortList(std::vector<std::unique_ptr<TreeEntity>>& list, bool recursive) const;
    void placeLastFolderLast(std::vector<std::unique_ptr<TreeEntity>>& list) const;
    void reload(TreeEntity* folder);
    void resetRoot(std::unique_ptr<TreeEntity> root);
    void appendChild(TreeEntity& folder, std::unique_ptr<TreeEntity> child);

    Options m_options;
    QPointer<BrowserIconSource> m_icons;
    BrowserDragDrop m_dragDrop;
    std::shared_ptr<const DirSnapshot> m_snapshot;
    std::unique_ptr<TreeEntity> m_root;
    std::optional<int> m_sortColumn;
    Qt::SortOrder m_sortOrder = Qt::AscendingOrder;
    bool m_namesEditable = true;
    bool m_showHidden = true;
    int m_changing = 0;
};
