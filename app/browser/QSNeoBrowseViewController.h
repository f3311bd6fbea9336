#pragma once

#include "app/browserkit/BrowserItem.h"

#include <QWidget>

#include <memory>
#include <optional>

class BrowserIconSource;
class DirSnapshot;
class FolderIconModel;
class IconBrowserView;

// The icon browser of the file space: one folder as a grid of icons with the
// folder's path above it and the icon size beside it (kept in the browser
// settings). A thin owner of the kit's folder model and icon view; the window
// makes folders current and keeps them current.
class QSNeoBrowseViewController : public QWidget {
    Q_OBJECT
public:
    QSNeoBrowseViewController(std::shared_ptr<const DirSnapshot> snapshot, BrowserIconSource* icons,
                              std::function<QList<QUrl>(const QStringList&)> dragOutUrls, int iconSize,
                              QWidget* parent = nullptr);

    FolderIconModel* model() const { return m_model; }
    IconBrowserView* iconView() const { return m_view; }

    void setCurrentSnapshot(std::shared_ptr<const DirSnapshot> snapshot);
    void loadPath(const std::optional<QString>& path);
    std::optional<QString> currentPath() const;
    // Empties the grid (the shown folder's contents went as a whole).
    void clearModel();
    bool rename();
    QStringList selectedPaths() const;

    void addItemAtPath(const QString& path, const BrowserItem& item);
    void removeItemAtPath(const QString& path);
    void renameItemAtPath(const QString& oldPath, const QString& newPath, const std::optional<BrowserItem>& moved);
    void updateItemAtPath(const QString& path, const BrowserItem& item);
    void refreshItemAtPath(const QString& path);
    void restoreName(const QString& path);

signals:
    void rootPathChanged(const QString& path);
    void openRequested(const QString& path);
    void iconSizeChosen(int size);
    void menuRequested(const QStringList& paths, const QPoint& globalPosition);

private:
    FolderIconModel* m_model;
    IconBrowserView* m_view;
};
