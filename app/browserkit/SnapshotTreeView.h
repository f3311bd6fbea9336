#pragma once

#include <QTreeView>

class BrowserNameDelegate;
class SnapshotTreeModel;

// The outline of a snapshot tree: rows of a SnapshotTreeModel in a tree view
// with the browsers' header and name editor. Double click opens a folder (or
// asks to open a file); in a folder tree, choosing a row shows its folder. A
// right click follows the browsers' selection rule and asks for the menu of
// the selected paths. Return only ends up consumed, as the file manager's
// trees do not open on it.
class SnapshotTreeView : public QTreeView {
    Q_OBJECT
public:
    explicit SnapshotTreeView(SnapshotTreeModel* model, QWidget* parent = nullptr);

    SnapshotTreeModel* treeModel() const { return m_model; }
    // The side-tree form: the name column alone, one row at a time, no menu,
    // choosing a row asks for its folder.
    void configureAsFolderTree();
    bool isFolderTree() const { return m_folderTree; }
    QStringList selectedPaths() const;
    // Selects the row of the path alone, opening the folders on the way; false when there is none.
    bool selectPath(const QString& path);
    bool beginRename();

signals:
    void folderRequested(const QString& path);
    void openRequested(const QString& path);
    void menuRequested(const QStringList& paths, const QPoint& globalPosition);

protected:
    void contextMenuEvent(QContextMenuEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void onDoubleClicked(const QModelIndex& index);

    SnapshotTreeModel* m_model;
    bool m_folderTree = false;
    bool m_selecting = false;
};
