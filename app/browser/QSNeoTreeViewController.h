#pragma once

#include "app/browserkit/BrowserItem.h"

#include <QWidget>

#include <memory>
#include <optional>

class BrowserIconSource;
class DirSnapshot;
class SnapshotTreeModel;
class SnapshotTreeView;

// The file space as an outline, in the browser window's two places: the list
// tree (name, size and date; item menu, in-place rename, drag and drop) and
// the side folder tree (configureAsFolderTree: folders only under the
// "QuarnSpace" row, one row at a time, choosing a row shows its folder). A
// thin owner of the kit's tree model and view.
class QSNeoTreeViewController : public QWidget {
    Q_OBJECT
public:
    static inline const QString kRootTitle = QStringLiteral("QuarnSpace");
    static inline const QString kTrashPath = QStringLiteral("/Trash");
    static inline const QString kDragFormat = QStringLiteral("application/x-quarndrive-vask-space-paths");

    QSNeoTreeViewController(std::shared_ptr<const DirSnapshot> snapshot, BrowserIconSource* icons,
                            std::function<QList<QUrl>(const QStringList&)> dragOutUrls, QWidget* parent = nullptr);

    SnapshotTreeModel* model() const { return m_model; }
    SnapshotTreeView* treeView() const { return m_view; }

    void setCurrentSnapshot(std::shared_ptr<const DirSnapshot> snapshot);
    void configureAsFolderTree();
    void showRootPath(const QString& path);
    // Selects the row of the path alone, opening the folders on the way.
    bool entityForPath(const QString& path);
    bool beginRename();
    QStringList selectedPaths() const;

    void insertEntityAtPath(const QString& path, const std::optional<BrowserItem>& item);
    void updateEntityAtPath(const QString& path, const std::optional<BrowserItem>& item);
    void reloadFolderAtPath(const QString& path);
    void removeEntityAtPath(const QString& path);
    void moveEntity(const QString& oldPath, const QString& newPath);
    void refreshPath(const QString& path);
    void restoreTitle(const QString& path);

signals:
    void rootPathChanged(const QString& path);
    void openRequested(const QString& path);
    void menuRequested(const QStringList& paths, const QPoint& globalPosition);

private:
    SnapshotTreeModel* m_model;
    SnapshotTreeView* m_view;
};
