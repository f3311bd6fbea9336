/*
 * Builds the browser window, fills it from the remote snapshot and turns what the user does into
 * requests to the services. loadWindow() asks for the snapshot and asks again while none comes;
 * takeSnapshot() then copies it, hands the copy to the four views and opens the last used view at
 * the root folder. After that, rootPathChanged() changes the shown folder and switchView() the
 * shown view, and both fill just the chosen view through showCurrentPathInView(). Renames, drops
 * and shares are only requested here: the snapshot stays as it is until the upkeep applies the
 * completed operation. The snapshot, the current path and the view index are the state that the
 * upkeep shares with this code.
 */
#include "app/browser/QSNeoQuarnSpaceController.h"

#include "app/browser/QSNeoApplicationViewController.h"
#include "app/browser/QSFileShareByEmailController.h"
#include "app/browser/QSNeoBrowseViewController.h"
#include "app/browser/QSNeoSpaceBrowserServices.h"
#include "app/browser/QSNeoSpaceIconSource.h"
#include "app/browser/QSNeoTreeViewController.h"
#include "app/browserkit/ApplicationModels.h"
#include "app/browserkit/BrowserPaths.h"
#include "app/browserkit/FolderIconModel.h"
#include "app/browserkit/SnapshotTreeModel.h"
#include "app/space/QSNeoSpaceSharedConfig.h"

#include "core/snapshot/DirSnapshot.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QCloseEvent>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QSplitter>
#include <QStackedWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace {
// Pixels; at the first layout the right pane gets the rest, 960 - 220 = 740.
constexpr int kSideTreeWidth = 220;
constexpr QSize kInitialSize(960, 620);
// A service still starting may have no tree to give yet: asked again a few times.
constexpr int kSnapshotAttempts = 4;
// With four attempts there are at most three of these pauses, so the window stops asking after
// about 9 seconds plus the time the replies take.
constexpr std::chrono::milliseconds kSnapshotRetryDelay{3000};
// The service needs a moment after a sync folder is added before its badges are true.
constexpr std::chrono::milliseconds kSyncFolderSettleDelay{2000};

// One segment of the view switcher. The index serves both as the button's id in the group and as
// the page number in the stack, so it has to be a ViewIndex value.
struct ViewButton {
    int index;
    const char* text;
    const char* iconName;
};
// The order here is the order in which the buttons are laid out; the ids, not the positions,
// decide which view a button opens.
constexpr ViewButton kViewButtons[] = {
    {QSNeoQuarnSpaceController::ApplicationsView, "Applications", "applications-other"},
    {QSNeoQuarnSpaceController::IconView, "Icons", "view-list-icons"},
    {QSNeoQuarnSpaceController::ListView, "List", "view-list-tree"},
};
} // namespace

// The services and the config are held by reference and must outlive the window. The icon source
// is made in the initializer list because buildWindow() passes it to every view it creates.
QSNeoQuarnSpaceController::QSNeoQuarnSpaceController(QSNeoSpaceBrowserServices& services,
                                                     QSNeoSpaceSharedConfig& config, QWidget* parent)
    : QMainWindow(parent), m_services(services), m_config(config), m_icons(new QSNeoSpaceIconSource(services, this))
{
    setWindowTitle(kWindowTitle);
    resize(kInitialSize);
    buildWindow();
    connect(&m_services, &QSNeoSpaceBrowserServices::syncFoldersChanged, this,
            &QSNeoQuarnSpaceController::syncPathsChanged);
}

// The views, the icon source and a share dialog still open are Qt children of the window and are
// deleted with it.
QSNeoQuarnSpaceController::~QSNeoQuarnSpaceController() = default;

void QSNeoQuarnSpaceController::buildWindow()
{
    // The lambda looks up the snapshot when a drag starts, not now, so the views need no new
    // callback when the snapshot arrives or is replaced.
    const auto dragOut = [this](const QStringList& paths) { return dragOutUrls(paths); };
    const QSNeoSpaceSharedConfig::ViewSettings settings = m_config.viewSettings();

    // There is no snapshot at this point; the views get theirs from reassignSnapshot() once
    // takeSnapshot() has one.
    m_dirsController = new QSNeoTreeViewController(nullptr, m_icons, dragOut, this);
    m_dirsController->configureAsFolderTree();
    m_treeController = new QSNeoTreeViewController(nullptr, m_icons, dragOut, this);
    m_browseController =
        new QSNeoBrowseViewController(nullptr, m_icons, dragOut, int(settings.browserIconSize), this);
    m_applicationController = new QSNeoApplicationViewController(m_icons, m_services.applicationLookup(),
                                                                 int(settings.applicationIconSize), this);

    // insertWidget() appends when the index lies past the end, so the pages go in by ascending
    // ViewIndex (0, 1, 2). In another order the page numbers would no longer match the enum and
    // switchView() would show the wrong page.
    m_typeView = new QStackedWidget(this);
    m_typeView->insertWidget(ApplicationsView, m_applicationController);
    m_typeView->insertWidget(IconView, m_browseController);
    m_typeView->insertWidget(ListView, m_treeController);

    auto* switcher = new QHBoxLayout;
    switcher->setSpacing(0);
    // A button group is exclusive by default, so checking one segment unchecks the others.
    m_segmentedMenu = new QButtonGroup(this);
    for (const ViewButton& button : kViewButtons) {
        auto* segment = new QToolButton(this);
        segment->setText(tr(button.text));
        segment->setIcon(QIcon::fromTheme(QString::fromLatin1(button.iconName)));
        segment->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        segment->setCheckable(true);
        m_segmentedMenu->addButton(segment, button.index);
        switcher->addWidget(segment);
    }
    switcher->addStretch(1);
    // idClicked comes from user clicks only, so the setChecked() call in switchView() does not
    // lead back into switchView().
    connect(m_segmentedMenu, &QButtonGroup::idClicked, this, &QSNeoQuarnSpaceController::switchView);

    m_usedSpaceLabel = new QLabel(this);
    m_usedSpaceLabel->setObjectName(QStringLiteral("usedSpaceLabel"));
    m_buttonIconPreview = new QCheckBox(tr("Show image previews"), this);
    // Checked before the signal is connected; otherwise restoring the stored setting would run
    // setIconPreview() and save it again.
    m_buttonIconPreview->setChecked(settings.iconPreview);
    m_icons->setPreviewsEnabled(settings.iconPreview);
    connect(m_buttonIconPreview, &QCheckBox::toggled, this, &QSNeoQuarnSpaceController::setIconPreview);
    auto* bottomView = new QHBoxLayout;
    bottomView->addWidget(m_usedSpaceLabel);
    bottomView->addStretch(1);
    bottomView->addWidget(m_buttonIconPreview);

    auto* main = new QWidget(this);
    auto* mainLayout = new QVBoxLayout(main);
    mainLayout->addLayout(switcher);
    mainLayout->addWidget(m_typeView, 1);
    mainLayout->addLayout(bottomView);

    auto* splitter = new QSplitter(this);
    splitter->addWidget(m_dirsController);
    splitter->addWidget(main);
    // Only the right pane has a stretch factor, so it takes the extra width when the window grows.
    splitter->setStretchFactor(1, 1);
    splitter->setSizes({kSideTreeWidth, kInitialSize.width() - kSideTreeWidth});
    setCentralWidget(splitter);

    for (QObject* view : {static_cast<QObject*>(m_dirsController), static_cast<QObject*>(m_treeController),
                          static_cast<QObject*>(m_browseController), static_cast<QObject*>(m_applicationController)})
        connectView(view);
    // Icon sizes are stored per view: this one and the icon browser's write different fields of
    // the same settings.
    connect(m_applicationController, &QSNeoApplicationViewController::iconSizeChosen, this, [this](int size) {
        m_config.changeAndSave([size](QSNeoSpaceSharedConfig::ViewSettings& view) { view.applicationIconSize = size; });
    });
    // An accepted new name goes straight to the services, while a refused one comes back to the
    // window as an alert. The list tree and the icon browser are wired in the same way below.
    connect(m_applicationController->detailController(), &ApplicationDetailModel::renameRequested, &m_services,
            &QSNeoSpaceBrowserServices::renameItem);
    connect(m_applicationController->detailController(), &ApplicationDetailModel::renameRefused, this,
            &QSNeoQuarnSpaceController::onRenameRefused);
    connect(m_browseController, &QSNeoBrowseViewController::iconSizeChosen, this, [this](int size) {
        m_config.changeAndSave([size](QSNeoSpaceSharedConfig::ViewSettings& view) { view.browserIconSize = size; });
    });
    connect(m_treeController->model(), &SnapshotTreeModel::renameRequested, &m_services,
            &QSNeoSpaceBrowserServices::renameItem);
    connect(m_treeController->model(), &SnapshotTreeModel::renameRefused, this,
            &QSNeoQuarnSpaceController::onRenameRefused);
    connect(m_browseController->model(), &FolderIconModel::renameRequested, &m_services,
            &QSNeoSpaceBrowserServices::renameItem);
    connect(m_browseController->model(), &FolderIconModel::renameRefused, this,
            &QSNeoQuarnSpaceController::onRenameRefused);
    // Drops are taken by both trees, and by the icon browser below; all three end in
    // onDropRequested().
    for (QAbstractItemModel* model : {static_cast<QAbstractItemModel*>(m_dirsController->model()),
                                      static_cast<QAbstractItemModel*>(m_treeController->model())})
        connect(static_cast<SnapshotTreeModel*>(model), &SnapshotTreeModel::dropRequested, this,
                &QSNeoQuarnSpaceController::onDropRequested);
    connect(m_browseController->model(), &FolderIconModel::dropRequested, this,
            &QSNeoQuarnSpaceController::onDropRequested);

    // Gives the empty window its plain title and "0 elements" until a folder is shown.
    updateTitleAndCount();
}

// Finds the view's real type by cast, as the view classes share no interface for these signals.
// The application view has no folder navigation to connect, so only its open and menu requests are
// wired.
void QSNeoQuarnSpaceController::connectView(QObject* view)
{
    const auto showFolder = [this](const QString& path) { rootPathChanged(path); };
    const auto open = [this](const QString& path) { m_services.openItem(path); };
    if (auto* tree = qobject_cast<QSNeoTreeViewController*>(view)) {
        connect(tree, &QSNeoTreeViewController::rootPathChanged, this, showFolder);
        connect(tree, &QSNeoTreeViewController::openRequested, this, open);
        connect(tree, &QSNeoTreeViewController::menuRequested, this, &QSNeoQuarnSpaceController::menuRequested);
    } else if (auto* applications = qobject_cast<QSNeoApplicationViewController*>(view)) {
        connect(applications, &QSNeoApplicationViewController::openRequested, this, open);
        connect(applications, &QSNeoApplicationViewController::menuRequested, this,
                &QSNeoQuarnSpaceController::menuRequested);
    } else if (auto* icons = qobject_cast<QSNeoBrowseViewController*>(view)) {
        connect(icons, &QSNeoBrowseViewController::rootPathChanged, this, showFolder);
        connect(icons, &QSNeoBrowseViewController::openRequested, this, open);
        connect(icons, &QSNeoBrowseViewController::menuRequested, this, &QSNeoQuarnSpaceController::menuRequested);
    }
}

void QSNeoQuarnSpaceController::loadWindow()
{
    // Counted before the request, so that the reply sees its own number: replies 1 to 3 without a
    // snapshot schedule another try, the fourth gives up and leaves the window empty.
    ++m_snapshotAttempts;
    // The reply can come after the window was deleted; the guarded pointer is null then and the
    // reply is dropped. The retry timer has the window as its context and dies with it.
    QPointer<QSNeoQuarnSpaceController> self(this);
    m_services.loadRemoteSnapshot([self](std::shared_ptr<const DirSnapshot> snapshot) {
        if (!self)
            return;
        if (snapshot)
            self->takeSnapshot(std::move(snapshot));
        else if (self->m_snapshotAttempts < kSnapshotAttempts)
            QTimer::singleShot(kSnapshotRetryDelay, self, &QSNeoQuarnSpaceController::loadWindow);
    });
}

void QSNeoQuarnSpaceController::takeSnapshot(std::shared_ptr<const DirSnapshot> snapshot)
{
    if (!snapshot)
        return;
    // The window's own copy: it is patched in place, while the client's stays as the service gave it.
    m_remoteSnapshot = std::make_shared<DirSnapshot>(*snapshot);
    // The views must hold the snapshot before any of the calls below asks them to show a path from
    // it.
    reassignSnapshot();
    m_dirsController->configureAsFolderTree();
    m_treeController->showRootPath(browserkit::paths::kRoot);
    m_dirsController->entityForPath(browserkit::paths::kRoot);
    // The view is chosen before the folder: rootPathChanged() fills only the view that is current
    // when it runs.
    switchView(int(m_config.viewSettings().lastUsedView));
    rootPathChanged(browserkit::paths::kRoot);
    emit snapshotLoaded();
}

// Gives all four views the same shared object. It is called after a patch too, although the
// pointer has not changed then, so that each view is handed the snapshot again before it is told
// of single items.
void QSNeoQuarnSpaceController::reassignSnapshot()
{
    m_dirsController->setCurrentSnapshot(m_remoteSnapshot);
    m_treeController->setCurrentSnapshot(m_remoteSnapshot);
    m_browseController->setCurrentSnapshot(m_remoteSnapshot);
    m_applicationController->setCurrentSnapshot(m_remoteSnapshot);
}

void QSNeoQuarnSpaceController::switchView(int index)
{
    // Also stops a stored setting outside 0 to 2 from reaching the stack.
    if (index < ApplicationsView || index > ListView)
        return;
    m_currentViewIndex = index;
    if (QAbstractButton* segment = m_segmentedMenu->button(index))
        segment->setChecked(true);
    // The view is filled while still hidden, since it was not kept up to date with folder changes,
    // and only then brought to the front.
    showCurrentPathInView(index);
    m_typeView->setCurrentIndex(index);
    // Saved only when it differs, so reopening the last used view in takeSnapshot() writes
    // nothing.
    if (m_config.viewSettings().lastUsedView != index)
        m_config.changeAndSave([index](QSNeoSpaceSharedConfig::ViewSettings& view) { view.lastUsedView = index; });
    // The newly shown view has not been told of operations that started while it was hidden.
    reapplyOperationsInProgress();
}

void QSNeoQuarnSpaceController::rootPathChanged(const std::optional<QString>& path)
{
    // Stored first, because showCurrentPathInView() and updateTitleAndCount() read the member and
    // not the argument.
    m_currentPath = path;
    if (path)
        emit currentPathChanged(*path);
    showCurrentPathInView(m_currentViewIndex);
    if (path)
        m_dirsController->entityForPath(*path);
    // Stays empty without a snapshot, without a path, or when the snapshot has no listing for the
    // path; the count is then 0.
    const std::optional<QVariantList> listing =
        m_remoteSnapshot && path ? m_remoteSnapshot->contentsOfDirectoryAtPath(*path) : std::nullopt;
    m_shownElementNumber = listing ? int(listing->size()) : 0;
    updateTitleAndCount();
    reapplyOperationsInProgress();
}

// Fills one view and leaves the others alone; a hidden view catches up when switchView() names it.
// Before the snapshot arrives this does nothing, so switching early changes only the button and
// the page.
void QSNeoQuarnSpaceController::showCurrentPathInView(int index)
{
    if (!m_remoteSnapshot)
        return;
    switch (index) {
    case ApplicationsView:
        m_applicationController->showPath(m_currentPath);
        break;
    case IconView:
        m_browseController->loadPath(m_currentPath);
        break;
    case ListView:
        // The list tree always needs a root, so no path means the root folder; the other two views
        // accept an empty path.
        m_treeController->showRootPath(m_currentPath.value_or(browserkit::paths::kRoot));
        break;
    default:
        break;
    }
}

void QSNeoQuarnSpaceController::updateTitleAndCount()
{
    // No path, an empty path and the root all count as the root, which has no name of its own to
    // put in the title.
    const bool atRoot = !m_currentPath || *m_currentPath == browserkit::paths::kRoot || m_currentPath->isEmpty();
    setWindowTitle(atRoot ? kWindowTitle : browserkit::paths::nameOf(*m_currentPath));
    m_usedSpaceLabel->setText(m_shownElementNumber == 1 ? tr("1 element")
                                                        : tr("%1 elements").arg(m_shownElementNumber));
}

void QSNeoQuarnSpaceController::fileRename(const QStringList& paths)
{
    Q_UNUSED(paths)  // the item menu selected the items before asking
    if (m_currentViewIndex == IconView)
        m_browseController->rename();
    else if (m_currentViewIndex == ListView)
        m_treeController->beginRename();
    else if (m_applicationController->isDetailShown())
        m_applicationController->beginRename();
}

void QSNeoQuarnSpaceController::fileShareByEmail(const QStringList& paths)
{
    // The dialog handles exactly one item, so an empty or multiple selection is ignored without a
    // message.
    if (paths.size() != 1 || !m_remoteSnapshot)
        return;
    const QString path = paths.first();
    // A path the snapshot does not know gives no type and is therefore treated as a file.
    const bool isDir = m_remoteSnapshot->attributesOfItemAtPath(path).value(NSFileType).toString() == NSFileTypeDirectory;
    // At most one share dialog exists. The pointer is null once a closed dialog has deleted
    // itself, and deleting null does nothing.
    delete m_shareDialog.data();
    const auto send = [this](const QString& item, bool isDirectory, const QStringList& emails,
                             std::function<void(bool)> done) {
        m_services.shareByEmail(item, isDirectory, emails, std::move(done));
    };
    m_shareDialog = new QSFileShareByEmailController(send, m_services.shareAddressBook(), this);
    m_shareDialog->setAttribute(Qt::WA_DeleteOnClose);
    connect(m_shareDialog, &QSFileShareByEmailController::shared, &m_services,
            &QSNeoSpaceBrowserServices::rememberShareRecipients);
    m_shareDialog->shareFile({{QSFileShareByEmailController::kRemotePathKey, path},
                              {QSFileShareByEmailController::kIsDirKey, isDir}});
    // open() returns at once, so the window's event loop and the upkeep go on while the dialog is
    // up.
    m_shareDialog->open();
}

QSFileShareByEmailController* QSNeoQuarnSpaceController::shareDialog() const
{
    return m_shareDialog;
}

void QSNeoQuarnSpaceController::setIconPreview(bool on)
{
    m_config.changeAndSave([on](QSNeoSpaceSharedConfig::ViewSettings& view) { view.iconPreview = on; });
    m_icons->setPreviewsEnabled(on);
}

void QSNeoQuarnSpaceController::syncPathsChanged()
{
    // Each change starts its own timer, so two changes in a row refresh the badges twice.
    QTimer::singleShot(kSyncFolderSettleDelay, this, [this] { m_icons->refreshAll(); });
}

void QSNeoQuarnSpaceController::showAlert(const QString& message, const QString& informativeText)
{
    // The signal goes out before the box opens, so listeners learn of the alert without waiting
    // for the user to dismiss it.
    emit alertShown(message, informativeText);
    auto* box = new QMessageBox(QMessageBox::Warning, windowTitle(), message, QMessageBox::Ok, this);
    box->setInformativeText(informativeText);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->open();
}

void QSNeoQuarnSpaceController::onRenameRefused(const browserkit::paths::RefusedName& reason)
{
    showAlert(reason.message, reason.informativeText);
}

// Carries out a drop as separate service requests, one per item. A pair such as /a.txt and
// /Docs/a.txt becomes a rename; for the trash the planned new path is ignored. The views change
// later, when the operations are announced.
void QSNeoQuarnSpaceController::onDropRequested(const BrowserDragDrop::DropPlan& plan)
{
    for (const auto& [path, newPath] : plan.moves) {
        // Dropped on the trash: deleted into it, as the trash keeps what it holds apart.
        if (plan.folder == kTrashPath)
            m_services.deleteItem(path, true);
        else
            m_services.renameItem(path, newPath);
    }
    // Nothing new is made in the trash: it only receives what is deleted.
    if (plan.folder == kTrashPath)
        return;
    for (const QString& local : plan.localItems) {
        if (plan.moveLocalItems)
            m_services.moveLocalItem(local, plan.folder);
        else
            m_services.copyLocalItem(local, plan.folder);
    }
}

// The snapshot is lent for the call only and is null before the first one has arrived.
QList<QUrl> QSNeoQuarnSpaceController::dragOutUrls(const QStringList& paths)
{
    return m_services.dragOutUrls(paths, m_remoteSnapshot.get());
}

// Describes an item as the snapshot has it now, so callers that patch the snapshot must do so
// first. The result is empty both without a snapshot and for an item without attributes.
std::optional<BrowserItem> QSNeoQuarnSpaceController::snapshotItem(const QString& path) const
{
    if (!m_remoteSnapshot)
        return std::nullopt;
    const QVariantMap attributes = m_remoteSnapshot->attributesOfItemAtPath(path);
    if (attributes.isEmpty())
        return std::nullopt;
    return BrowserItem::fromAttributes(path, attributes);
}

void QSNeoQuarnSpaceController::closeEvent(QCloseEvent* event)
{
    // Sent while the window is still handling the event: the owner has to delete it later, for
    // instance with deleteLater(), because the base class handler still runs on it afterwards.
    emit willTerminate();
    QMainWindow::closeEvent(event);
}
