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

// The applications view of the file-space browser: the files below the shown
// folder grouped by the application that opens them (grouped in the
// background over a copy of the folder's part of the snapshot), and the
// detail list of one group. A thin owner of the kit's applications view.
class QSNeoApplicationViewController : public QWidget {
    Q_OBJECT
public:
    QSNeoApplicationViewController(BrowserIconSource* icons, browserkit::applications::Lookup lookup, int iconSize,
                                   QWidget* parent = nullptr);
    ~QSNeoApplicationViewController() override;

    ApplicationsView* applicationsView() const { return m_view; }
    ApplicationAnalysis* analysis() const { return m_analysis; }
    ApplicationDetailModel* detailController() const;

    void setCurrentSnapshot(std::shared_ptr<const DirSnapshot> snapshot);
    void showPath(const std::optional<QString>& path);
    std::optional<QString> currentPath() const { return m_currentPath; }
    bool isDetailShown() const;

    // Upkeep of the detail list, for items below the shown folder.
    void refreshDetailPath(const QString& path);
    void updateDetailRow(const QString& path, const std::optional<BrowserItem>& item);
    void renameRow(const QString& oldPath, const QString& newPath);
    bool beginRename();

signals:
    void openRequested(const QString& path);
    void menuRequested(const QStringList& paths, const QPoint& globalPosition);
    void iconSizeChosen(int size);

private:
    bool concernsDetail(const QString& path) const;
    QStringList siblingNames(const QString& folder) const;

    std::shared_ptr<const DirSnapshot> m_snapshot;
    std::optional<QString> m_currentPath;
    ApplicationDetailModel* m_detail;
    ApplicationsView* m_view;
    ApplicationAnalysis* m_analysis;
};
