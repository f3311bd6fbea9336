/*
 * Connects a background analysis that groups a folder's files with the view that shows the groups
 * and the model behind one group's detail list. A load hands the held snapshot to the analysis, so
 * setCurrentSnapshot() has to come before loadSnapshot(); the view gets at the results by
 * following the analysis, not through this class. Later changes to single paths go to the detail
 * model directly, without a new analysis.
 */
#include "restore/QRNeoApplicationViewController.h"

#include "app/browserkit/ApplicationAnalysis.h"
#include "app/browserkit/ApplicationModels.h"
#include "app/browserkit/ApplicationsView.h"
#include "app/browserkit/BrowserPaths.h"

#include "core/snapshot/DirSnapshot.h"

#include <QVBoxLayout>

// Members are initialised in the order of their declaration in the class, so m_detail exists when
// m_view is given it. Moving the m_view field above m_detail would pass on an uninitialised
// pointer.
QRNeoApplicationViewController::QRNeoApplicationViewController(BrowserIconSource* icons,
                                                               browserkit::applications::Lookup lookup,
                                                               QWidget* parent)
    : QWidget(parent),
      m_detail(new ApplicationDetailModel(icons, {}, this)),
      m_view(new ApplicationsView(m_detail, this)),
      m_analysis(new ApplicationAnalysis(std::move(lookup), this))
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_view);
    m_view->follow(m_analysis);
    connect(m_view, &ApplicationsView::menuRequested, this, &QRNeoApplicationViewController::menuRequested);
    connect(m_view, &ApplicationsView::iconSizeChosen, this, &QRNeoApplicationViewController::iconSizeChosen);
}

QRNeoApplicationViewController::~QRNeoApplicationViewController()
{
    // This body runs before m_snapshot is released and before QObject deletes the children, so the
    // wait lets background work end while both still exist.
    m_analysis->waitForDone();
}

void QRNeoApplicationViewController::setCurrentSnapshot(std::shared_ptr<const DirSnapshot> snapshot)
{
    // Nothing is loaded here: the shown groups stay as they are until the next loadSnapshot().
    m_snapshot = std::move(snapshot);
}

void QRNeoApplicationViewController::setShowHiddenFiles(bool show)
{
    m_analysis->setIncludeHidden(show);
}

void QRNeoApplicationViewController::setIconSize(int size)
{
    m_view->setIconSize(size);
}

void QRNeoApplicationViewController::loadSnapshot(const std::optional<QString>& path)
{
    m_currentPath = path;
    m_view->setLoading(true);
    // The analysis gets a plain pointer while m_snapshot keeps its share of the ownership; the
    // pointer is null if no snapshot was set.
    m_analysis->startFolder(m_snapshot.get(), path);
}

QStringList QRNeoApplicationViewController::selectedPaths() const
{
    if (!m_view->isDetailShown())
        return {};
    QStringList paths = m_view->selectedDetailPaths();
    // Entries without a path are dropped, so callers can use each result as a path.
    paths.removeAll(QString());
    return paths;
}

bool QRNeoApplicationViewController::concernsDetail(const QString& path) const
{
    // With no value in m_currentPath this is false, so the three upkeep methods then do nothing.
    return m_view->isDetailShown() && m_currentPath && browserkit::paths::isAtOrBelow(path, *m_currentPath);
}

void QRNeoApplicationViewController::refreshDetailForPath(const QString& path)
{
    if (concernsDetail(path))
        m_detail->refreshRow(path);
}

void QRNeoApplicationViewController::removeDetailForPath(const QString& path)
{
    if (concernsDetail(path))
        m_detail->removeRow(path);
}

void QRNeoApplicationViewController::renameDetailForPath(const QString& oldPath, const QString& newPath)
{
    // The old path is tested because the row is still listed under it; the new one may lie outside
    // the folder.
    if (concernsDetail(oldPath))
        m_detail->renameRow(oldPath, newPath);
}
