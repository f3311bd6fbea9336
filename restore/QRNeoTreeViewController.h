#pragma once

#include <QWidget>

#include <memory>
#include <optional>

class BrowserIconSource;
class DirSnapshot;
class QRFolderSizes;
class QRNeoOutlineView;
class SnapshotTreeModel;

// The backup's snapshot as an outline, in the restore window's two places:
// the list view (rows of the shown folder with size, date and versions;
// at "/" one row "My Backup" for the whole backup; folders deep enough show
// their size once it is computed, see QRFolderSizes) and the side folder
// tree (folders only under "My Backup", one row at a time). Choosing a
// folder in the side tree, or double-clicking one in either, asks the window
// to show it (rootPathChanged); the tree changes its folder only when told.
// Names cannot be edited and nothing is dragged: the backup changes only
// through the restore service. A thin owner of the browser kit's tree.
class QRNeoTreeViewController : public QWidget {
    Q_OBJECT
public:
    static inline const QString kRootTitle = QStringLiteral("My Backup");
    // The service keeps no older versions to count.
    static inline const QString kVersionsNumber = QStringLiteral("0");

    // `sizes`: where folder sizes come from; none for the folder tree.
    QRNeoTreeViewController(BrowserIconSource* icons, QRFolderSizes* sizes, QWidget* parent = nullptr);

    SnapshotTreeModel* model() const { return m_model; }
    QRNeoOutlineView* treeView() const { return m_view; }

    void setCurrentSnapshot(std::shared_ptr<const DirSnapshot> snapshot);
    // Makes the instance the side folder tree.
    void showFoldersOnly();
    bool isFolderTree() const;
    // The folder becomes the list's root ("/" and none: the whole backup).
    void reloadRootContents(const std::optional<QString>& path);
    // From the next reloadRootContents.
    void setShowHiddenFiles(bool show);
    // Selects the row of the folder alone, opening the folders on the way.
    bool selectPath(const QString& path);
    QStringList selectedPaths() const;

    // ---- Upkeep after the window changed the snapshot ------------------------------------------
    // The folder holding the path is listed anew.
    void reloadParentOfPath(const QString& path);
    void reloadFolderAtPath(const QString& folder);
    void removeEntityAtPath(const QString& path);
    void moveEntityAtPath(const QString& oldPath, const QString& newPath);

signals:
    void rootPathChanged(const QString& path);
    void menuRequested(const QStringList& paths, const QPoint& globalPosition);
    void versionsRequested();

private:
    // The folder tree opens on the backup's top folders.
    void showBackupOpen();

    std::optional<QString> m_rootPath;
    QRFolderSizes* m_sizes;
    SnapshotTreeModel* m_model;
    QRNeoOutlineView* m_view;
};
