#pragma once

#include "app/browserkit/ApplicationGrouping.h"

#include <QWidget>

#include <memory>
#include <optional>

class ApplicationAnalysis;
class ApplicationDetailModel;
class ApplicationsView;
class BrowserIconSource;
class DirSnapshot;

// The backup by application: every file below the shown folder, grouped by
// the application that opens it (in the background, over a copy of the
// folder's part of the snapshot; a newer load replaces an older one), and
// the detail list of one group. Its selection is the detail list's while
// that is shown, else none. Names are read-only. A thin owner of the browser
// kit's applications view.
class QRNeoApplicationViewController : public QWidget {
    Q_OBJECT
public:
    QRNeoApplicationViewController(BrowserIconSource* icons, browserkit::applications::Lookup lookup,
                                   QWidget* parent = nullptr);
    ~QRNeoApplicationViewController() override;

    ApplicationsView* applicationsView() const { return m_view; }
    ApplicationAnalysis* analysis() const { return m_analysis; }
    ApplicationDetailModel* detailController() const { return m_detail; }

    void setCurrentSnapshot(std::shared_ptr<const DirSnapshot> snapshot);
    // From the next load.
    void setShowHiddenFiles(bool show);
    void setIconSize(int size);
    // Groups the files below the folder anew; the grid shows a progress bar meanwhile.
    void loadSnapshot(const std::optional<QString>& path);
    std::optional<QString> currentPath() const { return m_currentPath; }
    QStringList selectedPaths() const;

    // ---- Upkeep of the detail list, for files below the shown folder ---------------------------
    void refreshDetailForPath(const QString& path);
    void removeDetailForPath(const QString& path);
    void renameDetailForPath(const QString& oldPath, const QString& newPath);

signals:
    void menuRequested(const QStringList& paths, const QPoint& globalPosition);
    void iconSizeChosen(int size);

private:
    bool concernsDetail(const QString& path) const;

    std::shared_ptr<const DirSnapshot> m_snapshot;
    std::optional<QString> m_currentPath;
    ApplicationDetailModel* m_detail;
    ApplicationsView* m_view;
    ApplicationAnalysis* m_analysis;
};
