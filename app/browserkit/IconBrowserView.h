#pragma once

#include <QListView>
#include <QWidget>

#include <optional>

class BreadcrumbBar;
class QHBoxLayout;
class FolderIconModel;
class IconItemDelegate;
class IconSizeControl;

// The grid of the icon browser: a list view in icon mode over a
// FolderIconModel. Double click or Return opens an item (folders ask to be
// shown, files to be opened); F2 or the owner's rename() edits the name in
// place; a right click follows the browsers' selection rule and asks for the
// menu of the selected paths (none for the background); items drag out and
// files drop in through the model.
class IconGridView : public QListView {
    Q_OBJECT
public:
    explicit IconGridView(QWidget* parent = nullptr);

    QStringList selectedPaths() const;

signals:
    void menuRequested(const QStringList& paths, const QPoint& globalPosition);

protected:
    void contextMenuEvent(QContextMenuEvent* event) override;
};

// The icon browser: the path of the shown folder, the grid and the icon
// size (a slider between a smaller and a larger button). It shows what its
// model holds; the owner makes folders current through the model.
class IconBrowserView : public QWidget {
    Q_OBJECT
public:
    IconBrowserView(FolderIconModel* model, const QString& rootTitle, QWidget* parent = nullptr);

    FolderIconModel* model() const { return m_model; }
    IconGridView* grid() const { return m_grid; }
    BreadcrumbBar* breadcrumb() const { return m_breadcrumb; }
    IconSizeControl* sizeControl() const { return m_size; }

    void setIconSize(int size);
    int iconSize() const;
    // Puts the owner's control at the start of the row above the grid, before the path.
    void addLeadingControl(QWidget* control);
    // The folder the model shows, for the path bar.
    void showPath(const std::optional<QString>& path);
    // Starts editing the name of the one selected item; nothing otherwise.
    bool rename();
    QStringList selectedPaths() const { return m_grid->selectedPaths(); }

signals:
    void folderRequested(const QString& path);
    void openRequested(const QString& path);
    void iconSizeChosen(int size);
    void menuRequested(const QStringList& paths, const QPoint& globalPosition);

private:
    void activate(const QModelIndex& index);
    void applyIconSize(int size);

    FolderIconModel* m_model;
    IconItemDelegate* m_delegate;
    BreadcrumbBar* m_breadcrumb;
    IconGridView* m_grid;
    IconSizeControl* m_size;
    QHBoxLayout* m_topRow;
    int m_leadingControls = 0;
};
