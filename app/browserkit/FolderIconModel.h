#pragma once

#include "app/browserkit/BrowserDragDrop.h"
#include "app/browserkit/BrowserItem.h"
#include "app/browserkit/BrowserPaths.h"

#include <QAbstractListModel>
#include <QPointer>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class BrowserIconSource;
class DirSnapshot;

// The items of one folder of a snapshot, for an icon grid: a node per listed
// item in listing order, the last-place folder (the file space's trash) moved
// to the end and shown as a folder; packages shown without their extension,
// as files, with the total size of the files inside; placeholders for items
// an operation is making (their size is not shown).
//
// The owner makes a folder current (loadPath) and keeps it current with the
// upkeep calls; each ignores paths outside the shown folder. Names are
// edited in place with the same rules as the trees (renameRequested,
// renameRefused) unless the owner turns that off. Without a drag format the
// grid offers no drags and takes no drops; hidden items (names beginning
// with ".") are listed unless setShowHiddenFiles(false). UI thread only.
class FolderIconModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role { PathRole = Qt::UserRole + 1, IsFolderRole, SizeTextRole, HideSizeRole };

    // What one icon shows.
    struct Node {
        BrowserItem item;
        QString name;
        QString sizeText;
        bool isFolder = false;
        bool hideSize = false;
        bool placeholder = false;
    };

    struct Options {
        std::optional<QString> lastFolder;
        QString internalDragFormat;
        BrowserDragDrop::DragOutUrls dragOutUrls;
    };

    FolderIconModel(Options options, BrowserIconSource* icons, QObject* parent = nullptr);

    void setSnapshot(std::shared_ptr<const DirSnapshot> snapshot);
    void setIconSize(int size);
    // Both take effect from the next loadPath.
    void setShowHiddenFiles(bool show) { m_showHidden = show; }
    void setNamesEditable(bool editable) { m_namesEditable = editable; }
    bool offersDragAndDrop() const { return m_dragDrop.enabled(); }
    int iconSize() const { return m_iconSize; }

    void loadPath(const std::optional<QString>& path);
    std::optional<QString> currentPath() const { return m_currentPath; }
    const std::vector<Node>& nodes() const { return m_nodes; }
    int rowOfPath(const QString& path) const;
    QString pathAt(int row) const;
    // Drops the nodes (the shown folder's contents went away as a whole).
    void clear();

    // ---- Upkeep --------------------------------------------------------------------------------
    void addItemAtPath(const QString& path, const BrowserItem& item);
    void removeItemAtPath(const QString& path);
    // A rename in the shown folder, or a move out of or into it (`moved` is
    // the item at its new place, when known).
    void renameItemAtPath(const QString& oldPath, const QString& newPath, const std::optional<BrowserItem>& moved);
    void updateItemAtPath(const QString& path, const BrowserItem& item);
    // An operation started on the path: its icon anew, or a placeholder for an item being made.
    void refreshItemAtPath(const QString& path);
    void restoreName(const QString& path);

    static Node nodeFor(const BrowserItem& item, std::optional<qint64> packageSize = std::nullopt);
    static Node placeholderFor(const QString& path);

    // ---- QAbstractItemModel ----------------------------------------------------------------------
    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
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
    bool isShownHere(const QString& path) const;
    qint64 packageSize(const QString& path) const;
    QString dropFolder(int row, const QModelIndex& parent) const;
    void insertNode(Node node);

    Options m_options;
    QPointer<BrowserIconSource> m_icons;
    BrowserDragDrop m_dragDrop;
    std::shared_ptr<const DirSnapshot> m_snapshot;
    std::optional<QString> m_currentPath;
    std::vector<Node> m_nodes;
    int m_iconSize = 0;
    bool m_showHidden = true;
    bool m_namesEditable = true;
};
