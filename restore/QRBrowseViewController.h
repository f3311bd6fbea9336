#pragma once

#include "restore/QRBrowseHistory.h"

#include <QStyle>
#include <QWidget>

#include <memory>
#include <optional>

class BrowserIconSource;
class DirSnapshot;
class FolderIconModel;
class IconBrowserView;
class QToolButton;

// One folder of the backup as a grid of icons, with the folder's path above
// it, back and forward buttons before the path and the icon size beside it.
// Double-clicking a folder, a folder of the path, or a step back or forward
// asks the window to show it (rootPathChanged); the grid changes its folder
// only when told (loadPath). Packages show the total size of the
// files inside. Names cannot be edited and nothing is dragged: the backup
// changes only through the restore service, and a file dragged out would
// have to be restored before the drop could take it. A thin owner of the
// browser kit's folder model and icon view.
class QRBrowseViewController : public QWidget {
    Q_OBJECT
public:
    QRBrowseViewController(BrowserIconSource* icons, QWidget* parent = nullptr);

    FolderIconModel* model() const { return m_model; }
    IconBrowserView* iconView() const { return m_view; }
    QToolButton* buttonPrevious() const { return m_buttonPrevious; }
    QToolButton* buttonNext() const { return m_buttonNext; }

    void setCurrentSnapshot(std::shared_ptr<const DirSnapshot> snapshot);
    void setShowHiddenFiles(bool show);
    void setIconSize(int size);
    void loadPath(const std::optional<QString>& path);
    std::optional<QString> currentPath() const;
    QStringList selectedPaths() const;

    // ---- Upkeep after the window changed the snapshot; paths outside the shown folder change nothing ----
    void addItemAtPath(const QString& path);
    void removeItemAtPath(const QString& path);
    void renameItemAtPath(const QString& oldPath, const QString& newPath);

signals:
    void rootPathChanged(const QString& path);
    void iconSizeChosen(int size);
    void menuRequested(const QStringList& paths, const QPoint& globalPosition);

private:
    QToolButton* makeStepButton(const QString& iconName, QStyle::StandardPixmap fallback, const QString& tip,
                                const QKeySequence& shortcut, std::optional<QString> (QRBrowseHistory::*step)());
    void updateStepButtons();

    std::shared_ptr<const DirSnapshot> m_snapshot;
    FolderIconModel* m_model;
    IconBrowserView* m_view;
    QRBrowseHistory m_history;
    bool m_stepping = false;
    QToolButton* m_buttonPrevious;
    QToolButton* m_buttonNext;
};
