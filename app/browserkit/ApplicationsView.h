#pragma once

#include "app/browserkit/ApplicationGrouping.h"

#include <QStackedWidget>

class ApplicationAnalysis;
class ApplicationDetailModel;
class ApplicationGridModel;
class IconItemDelegate;
class IconSizeControl;
class QLabel;
class QListView;
class QProgressBar;
class QToolButton;
class QTreeView;

// The applications view of the browsers: a grid of application groups with
// a progress bar while the grouping runs and the icon size beside it; a
// double click on a group shows its files in the detail list, whose back
// button returns to the grid. The owner runs the grouping and hands the
// groups in; the detail list's rows are its ApplicationDetailModel's.
class ApplicationsView : public QStackedWidget {
    Q_OBJECT
public:
    ApplicationsView(ApplicationDetailModel* detailModel, QWidget* parent = nullptr);

    ApplicationGridModel* gridModel() const { return m_gridModel; }
    ApplicationDetailModel* detailModel() const { return m_detailModel; }
    QListView* grid() const { return m_grid; }
    QTreeView* detailList() const { return m_detailList; }

    void setLoading(bool loading);
    bool isLoading() const;
    void setProgress(qsizetype done, qsizetype total);
    void setGroups(std::vector<browserkit::applications::Group> groups);
    // Shows the analysis' progress and, once it ends, its groups.
    void follow(ApplicationAnalysis* analysis);
    void setIconSize(int size);
    void showGrid();
    // Shows the group's files; nothing while the grouping runs.
    bool openGroup(int row);
    bool isDetailShown() const;
    bool beginRename();
    QStringList selectedDetailPaths() const;

signals:
    void openRequested(const QString& path);
    void menuRequested(const QStringList& paths, const QPoint& globalPosition);
    void iconSizeChosen(int size);

private:
    QWidget* buildGridPage();
    QWidget* buildDetailPage();
    void applyIconSize(int size);

    ApplicationGridModel* m_gridModel;
    ApplicationDetailModel* m_detailModel;
    IconItemDelegate* m_delegate = nullptr;
    QListView* m_grid = nullptr;
    QProgressBar* m_progress = nullptr;
    QLabel* m_loadingLabel = nullptr;
    IconSizeControl* m_size = nullptr;
    QTreeView* m_detailList = nullptr;
    QToolButton* m_title = nullptr;
};
