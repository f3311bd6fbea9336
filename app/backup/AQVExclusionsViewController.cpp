#include "app/backup/AQVExclusionsViewController.h"

#include "app/backup/SelectionItemDelegate.h"
#include "app/coordinator/QVNeoAppDelegate.h"
#include "app/coordinator/QVPracticeData.h"
#include "platform/paths/PathContainment.h"
#include "platform/volumes/MountTable.h"
#include "platform/volumes/VolumeMonitor.h"

#include <QCheckBox>
#include <QDir>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QPushButton>
#include <QSplitter>
#include <QTreeView>
#include <QVBoxLayout>

#include <algorithm>

namespace {

const QString kInclusionsIdentifier = QStringLiteral("inclusions");
const QString kExclusionsIdentifier = QStringLiteral("exclusions");

QStringList practiceInclusions(const QStringList& mountFolders)
{
    const std::optional<QString> volume =
        mountFolders.isEmpty() ? QVPracticeData::findVolume() : QVPracticeData::findVolume(mountFolders);
    if (!volume)
        return {};
    const QVariant inclusions = QVPracticeData::macpracticePath(QDir(*volume).filePath(QVPracticeData::kDatabasesFolder))
                                    .value(QVPracticeData::kInclusionsKey);
    return inclusions.toStringList();
}

bool practiceVolumeMounted(const QStringList& mountFolders)
{
    return mountFolders.isEmpty() ? QVPracticeData::findVolume().has_value()
                                  : QVPracticeData::findVolume(mountFolders).has_value();
}

bool coveredByAny(const QStringList& folders, const QString& path)
{
    return std::any_of(folders.begin(), folders.end(),
                       [&](const QString& folder) { return platform::paths::isAtOrBelow(path, folder); });
}

QTreeView* makeOutline(SelectionTreeModel* model, const QString& identifier)
{
    auto* outline = new QTreeView;
    outline->setObjectName(identifier);
    outline->setModel(model);
    outline->setItemDelegate(new SelectionItemDelegate(outline));
    outline->setUniformRowHeights(true);
    outline->setSelectionMode(QAbstractItemView::SingleSelection);
    outline->setTextElideMode(Qt::ElideMiddle);
    outline->header()->setStretchLastSection(false);
    outline->header()->setSectionResizeMode(SelectionTreeModel::FileName, QHeaderView::Stretch);
    outline->header()->setSectionResizeMode(SelectionTreeModel::FileSize, QHeaderView::ResizeToContents);
    return outline;
}

} // namespace

AQVExclusionsViewController::Dependencies AQVExclusionsViewController::dependenciesOf(const QVNeoAppDelegate& coordinator)
{
    Dependencies deps;
    deps.loadInclusions = [&coordinator] { return coordinator.backuppedPaths().value_or(QVariantMap()).keys(); };
    deps.loadExclusions = [&coordinator] { return coordinator.excludedBackupPaths(); };
    deps.getStandardExclusions = [&coordinator](const QString& standardRoot, const QString& localRoot) {
        return coordinator.getStandardExclusions(standardRoot, localRoot);
    };
    deps.homeFolder = QDir::homePath();
    return deps;
}

AQVExclusionsViewController::AQVExclusionsViewController(Dependencies dependencies, QObject* parent)
    : QObject(parent), m_deps(std::move(dependencies))
{
    NeoFileSystemItem::clearCachedRootItems();
    m_inclusionModel = new SelectionTreeModel(SelectionTreeModel::Tree::Inclusions, this, this);
    m_exclusionModel = new SelectionTreeModel(SelectionTreeModel::Tree::Exclusions, this, this);
}

AQVExclusionsViewController::~AQVExclusionsViewController()
{
    // No volume change reaches the editor once it goes.
    m_volumeMonitor.reset();
    delete m_view;
}

QWidget* AQVExclusionsViewController::view()
{
    if (!m_view)
        viewDidLoad();
    return m_view;
}

void AQVExclusionsViewController::viewDidLoad()
{
    m_view = new QWidget;
    _inclusionOutlineView = makeOutline(m_inclusionModel, kInclusionsIdentifier);
    _exclusionOutlineView = makeOutline(m_exclusionModel, kExclusionsIdentifier);
    // The inclusion tree lists folders only: it has no sizes to show.
    _inclusionOutlineView->setColumnHidden(SelectionTreeModel::FileSize, true);
    splitView = new QSplitter(Qt::Horizontal);
    splitView->setChildrenCollapsible(false);
    splitView->addWidget(_inclusionOutlineView);
    splitView->addWidget(_exclusionOutlineView);

    m_hiddenFilesCheckBox = new QCheckBox(tr("Show hidden files"));
    m_removeBackupSetButton = new QPushButton(tr("Remove Missing Folder"));
    m_setMpDefaultButton = new QPushButton(tr("Add MacPractice Data"));
    m_restoreDefaultsButton = new QPushButton(tr("Restore Defaults"));
    m_removeBackupSetButton->setVisible(false);
    m_setMpDefaultButton->setVisible(practiceVolumeMounted(m_deps.practiceMountFolders));

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(m_hiddenFilesCheckBox);
    buttons->addStretch();
    buttons->addWidget(m_removeBackupSetButton);
    buttons->addWidget(m_setMpDefaultButton);
    buttons->addWidget(m_restoreDefaultsButton);
    auto* layout = new QVBoxLayout(m_view);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(splitView, 1);
    layout->addLayout(buttons);

    connect(m_hiddenFilesCheckBox, &QCheckBox::toggled, this, &AQVExclusionsViewController::hiddenFilesChecked);
    connect(m_removeBackupSetButton, &QPushButton::clicked, this, &AQVExclusionsViewController::removeBackupSet);
    connect(m_setMpDefaultButton, &QPushButton::clicked, this, &AQVExclusionsViewController::setMpDefaults);
    connect(m_restoreDefaultsButton, &QPushButton::clicked, this, &AQVExclusionsViewController::restoreDefaults);
    for (QTreeView* outline : {_inclusionOutlineView, _exclusionOutlineView}) {
        connect(outline->selectionModel(), &QItemSelectionModel::currentChanged, this,
                [this, outline] { outlineViewSelectionDidChange(outline); });
    }
    reloadOutlines();
    if (m_deps.watchVolumes)
        watchVolumes();
}

void AQVExclusionsViewController::watchVolumes()
{
    const QPointer<AQVExclusionsViewController> self(this);
    const auto changed = [self](const platform::Volume& volume) {
        // Only the user's volumes are shown; system mounts come and go unseen.
        if (!platform::MountTable::isInMountFolder(volume.mountPoint))
            return;
        QMetaObject::invokeMethod(
            self, [self] { if (self) self->volumesChangedWithNotification(); }, Qt::QueuedConnection);
    };
    m_volumeMonitor = std::make_unique<platform::VolumeMonitor>(changed, changed);
    if (m_volumeMonitor->start())
        m_volumeMonitor.reset();
}

void AQVExclusionsViewController::ensureLists()
{
    if (!_inclusions)
        _inclusions = m_deps.loadInclusions ? m_deps.loadInclusions() : QStringList();
    if (!_exclusions)
        _exclusions = m_deps.loadExclusions ? m_deps.loadExclusions() : QStringList();
}

QStringList AQVExclusionsViewController::inclusionList()
{
    ensureLists();
    return *_inclusions;
}

QStringList AQVExclusionsViewController::exclusionList()
{
    ensureLists();
    return *_exclusions;
}

NeoFileSystemItem::List AQVExclusionsViewController::rootItemsFor(SelectionTreeModel::Tree tree)
{
    ensureLists();
    if (tree == SelectionTreeModel::Tree::Inclusions) {
        const NeoFileSystemItem::RootFolders folders = m_deps.rootFolders ? m_deps.rootFolders() : NeoFileSystemItem::RootFolders();
        return NeoFileSystemItem::rootItems(*_inclusions, *_exclusions, folders);
    }
    NeoFileSystemItem::List items;
    for (const QString& inclusion : *_inclusions)
        items.push_back(NeoFileSystemItem::initWithRelativePath(inclusion, nullptr, *_inclusions, *_exclusions));
    return items;
}

void AQVExclusionsViewController::getInclusions(QStringList& inclusions, QStringList& exclusions)
{
    ensureLists();
    inclusions = *_inclusions;
    exclusions = *_exclusions;
}

void AQVExclusionsViewController::close()
{
    _inclusions.reset();
    _exclusions.reset();
    if (m_view)
        reloadOutlines();
}

void AQVExclusionsViewController::appendStandardExclusions()
{
    if (!_inclusions->contains(m_deps.homeFolder) || !m_deps.getStandardExclusions)
        return;
    for (const QString& path : m_deps.getStandardExclusions(m_deps.homeFolder, m_deps.homeFolder)) {
        if (!_exclusions->contains(path))
            _exclusions->append(path);
    }
}

void AQVExclusionsViewController::removeInclusion(const QString& path)
{
    _inclusions->removeAll(path);
    // What was left out of that folder goes with it, unless another ticked
    // folder still holds it.
    _exclusions->removeIf([&](const QString& exclusion) {
        return platform::paths::isAtOrBelow(exclusion, path) && !coveredByAny(*_inclusions, exclusion);
    });
}

void AQVExclusionsViewController::addInclusionWithButton(NeoFileSystemItem* item, Qt::CheckState state)
{
    ensureLists();
    const QString path = item->fullPath();
    if (state == Qt::Unchecked) {
        removeInclusion(path);
    } else if (!_inclusions->contains(path)) {
        // The newly ticked folder replaces the ticked folders inside it.
        _inclusions->removeIf([&](const QString& inclusion) { return platform::paths::isAtOrBelow(inclusion, path); });
        _inclusions->append(path);
    }
    appendStandardExclusions();
    listsChanged(true);
}

void AQVExclusionsViewController::addExclusionWithButton(NeoFileSystemItem* item, Qt::CheckState state)
{
    ensureLists();
    const QString path = item->fullPath();
    if (state == Qt::Unchecked)
        _exclusions->removeAll(path);
    else if (!_exclusions->contains(path))
        _exclusions->append(path);
    listsChanged(false);
}

void AQVExclusionsViewController::listsChanged(bool inclusionsChanged)
{
    m_inclusionModel->refresh();
    if (inclusionsChanged)
        m_exclusionModel->reload();
    else
        m_exclusionModel->refresh();
}

void AQVExclusionsViewController::restoreDefaults()
{
    ensureLists();
    _inclusions = QStringList{m_deps.homeFolder};
    _exclusions = QStringList();
    appendStandardExclusions();
    reloadOutlines();
}

void AQVExclusionsViewController::setMpDefaults()
{
    ensureLists();
    for (const QString& folder : practiceInclusions(m_deps.practiceMountFolders)) {
        if (!_inclusions->contains(folder))
            _inclusions->append(folder);
    }
    reloadOutlines();
}

void AQVExclusionsViewController::removeBackupSet()
{
    ensureLists();
    if (!m_selectedPath.isEmpty())
        removeInclusion(m_selectedPath);
    listsChanged(true);
    if (m_removeBackupSetButton)
        m_removeBackupSetButton->setVisible(false);
}

void AQVExclusionsViewController::hiddenFilesChecked(bool checked)
{
    _showHiddenFiles = checked;
    reloadOutlines();
}

void AQVExclusionsViewController::volumesChangedWithNotification() { reloadOutlines(); }

void AQVExclusionsViewController::reloadOutlines()
{
    NeoFileSystemItem::clearCachedRootItems();
    m_inclusionModel->reload();
    m_exclusionModel->reload();
}

void AQVExclusionsViewController::outlineViewSelectionDidChange(QTreeView* outline)
{
    auto* model = static_cast<SelectionTreeModel*>(outline->model());
    const NeoFileSystemItem* item = model->itemAt(outline->currentIndex());
    if (!item)
        return;
    // Only a folder that is gone can be taken out here; others are unticked.
    const bool missing = item->isMissing();
    if (missing)
        m_selectedPath = item->fullPath();
    if (m_removeBackupSetButton)
        m_removeBackupSetButton->setVisible(missing);
}
