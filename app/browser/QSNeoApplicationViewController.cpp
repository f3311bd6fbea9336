/*
 * Connects the applications view, its detail model and the background analysis for one folder of a
 * snapshot. A snapshot is stored first, then showing a path starts the analysis, whose results the
 * view follows. User actions in the view leave as this widget's own signals. Later item changes
 * are passed to the detail model, which asks back here for the names in a folder.
 */
#include "app/browser/QSNeoApplicationViewController.h"

#include "app/browserkit/ApplicationAnalysis.h"
#include "app/browserkit/ApplicationModels.h"
#include "app/browserkit/ApplicationsView.h"
#include "app/browserkit/BrowserPaths.h"

#include "core/snapshot/DirSnapshot.h"

#include <QVBoxLayout>

// The members are initialised in declaration order: the detail model has to exist before the view
// that takes it. The model's callback captures this object and reads m_snapshot whenever it is
// called, so it follows snapshot changes.
QSNeoApplicationViewController::QSNeoApplicationViewController(BrowserIconSource* icons,
                                                               browserkit::applications::Lookup lookup, int iconSize,
                                                               QWidget* parent)
    : QWidget(parent),
      m_detail(new ApplicationDetailModel(
          icons, [this](const QString& folder) { return siblingNames(folder); }, this)),
      m_view(new ApplicationsView(m_detail, this)),
      m_analysis(new ApplicationAnalysis(std::move(lookup), this))
{
    m_view->setIconSize(iconSize);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_view);
    m_view->follow(m_analysis);
    connect(m_view, &ApplicationsView::openRequested, this, &QSNeoApplicationViewController::openRequested);
    connect(m_view, &ApplicationsView::menuRequested, this, &QSNeoApplicationViewController::menuRequested);
    connect(m_view, &ApplicationsView::iconSizeChosen, this, &QSNeoApplicationViewController::iconSizeChosen);
}

QSNeoApplicationViewController::~QSNeoApplicationViewController() = default;

ApplicationDetailModel* QSNeoApplicationViewController::detailController() const
{
    return m_detail;
}

void QSNeoApplicationViewController::setCurrentSnapshot(std::shared_ptr<const DirSnapshot> snapshot)
{
    // Storing a snapshot starts no analysis. The groups are computed again at the next showPath(),
    // whereas siblingNames() uses the new snapshot at once.
    m_snapshot = std::move(snapshot);
}

void QSNeoApplicationViewController::showPath(const std::optional<QString>& path)
{
    m_currentPath = path;
    m_view->setLoading(true);
    // The pointer is null when no snapshot has been set.
    m_analysis->startFolder(m_snapshot.get(), path);
}

bool QSNeoApplicationViewController::isDetailShown() const
{
    return m_view->isDetailShown();
}

bool QSNeoApplicationViewController::concernsDetail(const QString& path) const
{
    // With no current path the root stands in for it. When /a is shown, /a/b concerns the detail
    // list and /c does not.
    return m_view->isDetailShown() && browserkit::paths::isAtOrBelow(path, m_currentPath.value_or(browserkit::paths::kRoot));
}

void QSNeoApplicationViewController::refreshDetailPath(const QString& path)
{
    if (concernsDetail(path))
        m_detail->refreshRow(path);
}

void QSNeoApplicationViewController::updateDetailRow(const QString& path, const std::optional<BrowserItem>& item)
{
    if (concernsDetail(path))
        m_detail->updateRow(path, item);
}

void QSNeoApplicationViewController::renameRow(const QString& oldPath, const QString& newPath)
{
    // Passed on without the concernsDetail() check that the two updates above make.
    m_detail->renameRow(oldPath, newPath);
}

bool QSNeoApplicationViewController::beginRename()
{
    return m_view->beginRename();
}

QStringList QSNeoApplicationViewController::siblingNames(const QString& folder) const
{
    QStringList names;
    if (!m_snapshot)
        return names;
    // A folder the snapshot has no contents for yields an empty list, the same answer as having no
    // snapshot.
    for (const QVariant& entry : m_snapshot->contentsOfDirectoryAtPath(folder).value_or(QVariantList()))
        names << browserkit::paths::nameOf(entry.toMap().value(DirSnapshotNodePathKey).toString());
    return names;
}
