/*
 * Drives the main window: it connects to the restore service on a worker thread, fills the views
 * with the snapshot and then answers what the user does. start() launches the work, and
 * buildWindow() takes its result on the UI thread. From then on m_currentPath and
 * m_currentViewIndex say what is shown: views ask for a folder through rootPathChanged(), which
 * stores it and loads it into the visible view. m_operationsInProgress tells whether the service
 * is busy, which decides if closing needs a question and if a vanished service is worth a message.
 * m_config is null until buildWindow() has run, so the saving methods do nothing before that.
 */
#include "restore/QRNeoAppDelegate.h"

#include "core/snapshot/DirSnapshot.h"
#include "interfaces/Notifications.h"
#include "interfaces/QRestoreServiceName.h"
#include "platform/bus/DistributedNotificationCenter.h"
#include "restore/QNeoRestoreClient.h"
#include "restore/QRBackupSharedConfig.h"
#include "restore/QRBrowseViewController.h"
#include "restore/QRFolderSizes.h"
#include "restore/QRNeoApplicationViewController.h"
#include "restore/QRNeoTreeViewController.h"
#include "restore/QRNeoVersionsViewController.h"

#include <QAbstractButton>
#include <QAction>
#include <QButtonGroup>
#include <QDateTimeEdit>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QtConcurrent/QtConcurrentRun>

namespace {

const QString kRootPath = QStringLiteral("/");
const QString kRootTitle = QStringLiteral("QuarnRestore");
const QString kNoFolderTitle = QStringLiteral("QuarnSpace");

// Blocks until answered. Cancel, Escape and closing the box all count as no, since only a click on
// Quit gives true.
bool askToQuitOnTheDesktop(QWidget* window)
{
    QMessageBox question(QMessageBox::Warning, QRNeoAppDelegate::tr("Quit"),
                         QRNeoAppDelegate::tr("You have requested to close the QuarnRestore app during a Restore in "
                                              "Progress. Quitting the app now will interrupt the Restore session."),
                         QMessageBox::NoButton, window);
    question.addButton(QMessageBox::Cancel);
    QPushButton* quit = question.addButton(QRNeoAppDelegate::tr("Quit"), QMessageBox::DestructiveRole);
    question.exec();
    return question.clickedButton() == quit;
}

// Returns at once, unlike the question above: open() does not wait, so the box lives on the heap
// and deletes itself when closed.
void tellNotReadyOnTheDesktop(QWidget* window)
{
    auto* alert = new QMessageBox(QMessageBox::Critical, QRNeoAppDelegate::tr("QuarnRestore"),
                                  QRNeoAppDelegate::tr("Unable to find Quarn Backup Helper"), QMessageBox::Ok, window);
    alert->setInformativeText(QRNeoAppDelegate::tr("The restore service does not answer. What is shown may be out "
                                                   "of date until it is back."));
    alert->setAttribute(Qt::WA_DeleteOnClose);
    alert->open();
}

} // namespace

QRNeoAppDelegate::Prompts QRNeoAppDelegate::desktopPrompts() { return {askToQuitOnTheDesktop, tellNotReadyOnTheDesktop}; }

QRNeoAppDelegate::QRNeoAppDelegate(QNeoRestoreClient& client, std::function<QRBackupSharedConfig&()> config,
                                   Prompts prompts, QObject* parent)
    : QObject(parent), m_client(client), m_makeConfig(std::move(config)), m_prompts(std::move(prompts)),
      m_performer(client)
{
    m_performer.setDelegate(this);
    connectControls();
    connectViews();
    // Both watchers are connected before they get a future, so a task that ends quickly cannot
    // finish unnoticed.
    connect(&m_start, &QFutureWatcher<StartResult>::finished, this, [this] { buildWindow(m_start.result()); });
    connect(&m_statusFetch, &QFutureWatcher<std::optional<QVariantMap>>::finished, this,
            [this] { showStatus(m_statusFetch.result()); });
    m_statusPoll.setInterval(kStatusPollInterval);
    connect(&m_statusPoll, &QTimer::timeout, this, &QRNeoAppDelegate::pollStatus);
    // The window asks this on every close, including the one the Quit action starts.
    m_window.setCloseGuard([this] { return mayClose(); });
    m_serviceWatcher.setConnection(QDBusConnection::sessionBus());
    m_serviceWatcher.setWatchMode(QDBusServiceWatcher::WatchForUnregistration);
    m_serviceWatcher.addWatchedService(kQRestoreServiceName);
    connect(&m_serviceWatcher, &QDBusServiceWatcher::serviceUnregistered, this, &QRNeoAppDelegate::serviceEnded);
}

QRNeoAppDelegate::~QRNeoAppDelegate()
{
    m_statusPoll.stop();
    // The start task uses this object's client and config function from another thread, so the
    // members must not go before it ends.
    m_start.waitForFinished();
    m_statusFetch.waitForFinished();
    // The performer is a member and outlives this body; without a delegate it cannot call into a
    // half-destroyed object.
    m_performer.setDelegate(nullptr);
}

void QRNeoAppDelegate::connectControls()
{
    const auto& c = m_window.controls();
    connect(c.segmentedMenu, &QButtonGroup::idClicked, this, &QRNeoAppDelegate::switchView);
    connect(c.menuItemIconPreview, &QAction::toggled, this, &QRNeoAppDelegate::saveViewOptions);
    connect(c.menuItemHiddenFiles, &QAction::toggled, this, [this](bool show) {
        // The order matters: applyHiddenFiles() hands the option to the views and lists the folder
        // tree anew, but the visible content view takes it up only with the load that follows.
        saveViewOptions();
        applyHiddenFiles(show);
        loadCurrentPathInView(m_currentViewIndex);
    });
    // Goes through rootPathChanged() to load the current folder again; unlike the two options
    // above, this one is not saved.
    connect(c.menuItemShowLocallyDeletedFiles, &QAction::toggled, this, [this] {
        if (m_currentPath)
            rootPathChanged(*m_currentPath);
    });
    // Closing the window instead of ending the application lets the close guard ask first.
    connect(c.quitAction, &QAction::triggered, &m_window, &QWidget::close);
    connect(c.buttonRestore, &QPushButton::clicked, this, &QRNeoAppDelegate::restoreAction);
    connect(c.restoreAction, &QAction::triggered, this, &QRNeoAppDelegate::restoreAction);
    connect(c.buttonStopRestore, &QPushButton::clicked, this, &QRNeoAppDelegate::restoreStopAction);
    connect(c.deleteAction, &QAction::triggered, this, &QRNeoAppDelegate::actionDelete);
    connect(c.versionsAction, &QAction::triggered, this, &QRNeoAppDelegate::showVersionsForFile);
    connect(c.versionsView, &QRNeoVersionsViewController::backRequested, this, &QRNeoAppDelegate::hideVersionsForFile);
    connect(c.datePicker, &QDateTimeEdit::dateTimeChanged, this, [this](const QDateTime& date) { m_date = date; });
    connect(&m_window, &QRMainWindow::closed, this, &QRNeoAppDelegate::lastWindowClosed);
}

// Every view asks for the folder it opens and for its menu in the same way.
void QRNeoAppDelegate::connectViews()
{
    const auto& c = m_window.controls();
    for (QRNeoTreeViewController* tree : {c.folderTree, c.listView}) {
        connect(tree, &QRNeoTreeViewController::rootPathChanged, this, &QRNeoAppDelegate::rootPathChanged);
        connect(tree, &QRNeoTreeViewController::menuRequested, this, &QRNeoAppDelegate::showMenuForItem);
    }
    connect(c.listView, &QRNeoTreeViewController::versionsRequested, this, &QRNeoAppDelegate::showVersionsForFile);
    connect(c.browseView, &QRBrowseViewController::rootPathChanged, this, &QRNeoAppDelegate::rootPathChanged);
    connect(c.browseView, &QRBrowseViewController::menuRequested, this, &QRNeoAppDelegate::showMenuForItem);
    connect(c.applicationsView, &QRNeoApplicationViewController::menuRequested, this,
            &QRNeoAppDelegate::showMenuForItem);
    connect(c.browseView, &QRBrowseViewController::iconSizeChosen, this,
            [this](int size) { saveIconSize(&QRBackupSharedConfig::Settings::browserIconSize, size); });
    connect(c.applicationsView, &QRNeoApplicationViewController::iconSizeChosen, this,
            [this](int size) { saveIconSize(&QRBackupSharedConfig::Settings::applicationIconSize, size); });
}

void QRNeoAppDelegate::start()
{
    m_window.setLoading(true);
    showStatusText(tr("Connecting to the restore service…"));
    m_performer.observeService();
    // Calls to the service may take long, so they run off the UI thread while the window shows its
    // loading page. Nothing in here may touch a widget.
    m_start.setFuture(QtConcurrent::run([this] {
        StartResult result;
        result.connected = m_client.connect();
        if (result.connected)
            result.snapshot = m_client.remoteSnapshot();
        result.ready = result.connected && QROperationPerformer::isServiceReady(m_client.getBackupStatus());
        // The configuration is made even when the connection failed, as the window opens with the
        // saved options either way. Its address is kept in m_config, so the object has to outlive
        // this one.
        result.config = &m_makeConfig();
        QROperationPerformer::prepareFolders(result.config->cacheDir(), result.config->thumbnailsBasePath());
        return result;
    }));
}

void QRNeoAppDelegate::buildWindow(const StartResult& result)
{
    const auto& c = m_window.controls();
    m_config = result.config;
    m_snapshot = result.snapshot;
    const QRBackupSharedConfig::Settings settings = m_config->settings();
    {
        // Without the blockers, each setChecked() that changes a box would save the options while
        // they are still being applied, and the hidden files option would also load a view before
        // there is a current folder.
        const QSignalBlocker previews(c.menuItemIconPreview), hidden(c.menuItemHiddenFiles);
        c.menuItemIconPreview->setChecked(settings.iconPreview);
        c.menuItemHiddenFiles->setChecked(settings.showHiddenFiles);
        c.menuItemShowLocallyDeletedFiles->setChecked(false);
    }
    // May be null when the service gave no snapshot; the views are still set up, and the file
    // actions stay off below.
    const std::shared_ptr<const DirSnapshot> shown = m_snapshot;
    m_window.folderSizes().setSnapshot(shown);
    c.folderTree->setCurrentSnapshot(shown);
    c.listView->setCurrentSnapshot(shown);
    c.browseView->setCurrentSnapshot(shown);
    c.applicationsView->setCurrentSnapshot(shown);
    c.browseView->setIconSize(int(settings.browserIconSize));
    c.applicationsView->setIconSize(int(settings.applicationIconSize));
    // Set before applyHiddenFiles() and switchView(), which both read it.
    m_currentPath = kRootPath;
    m_date = QDateTime::currentDateTime();
    c.datePicker->setDateTime(m_date);
    m_currentSnapShown = true;
    const int view = int(settings.lastUsedView.value_or(QRMainWindow::ApplicationsView));
    // A stored view outside the enum falls back to icons, for example 7; with nothing stored, the
    // applications view opens.
    m_currentViewIndex = view >= QRMainWindow::ApplicationsView && view <= QRMainWindow::ListView
                             ? view
                             : int(QRMainWindow::IconsView);
    // Before switchView(), so that the first listing already follows the option.
    applyHiddenFiles(settings.showHiddenFiles);
    switchView(m_currentViewIndex);
    // Sets the title and empties the line; the failure texts below must come after it to stay
    // readable.
    showStatusText(QString());
    m_window.setLoading(false);
    m_window.setFileActionsEnabled(m_snapshot != nullptr);
    if (!result.connected)
        showStatusText(tr("The restore service does not answer. Try again later."));
    else if (!m_snapshot)
        showStatusText(tr("The backup could not be loaded. Try again later."));
    if (!result.ready)
        serviceVanished(true);
    // Polling starts even when the connection failed.
    m_statusPoll.start();
    emit ready(result.connected);
}

// Told once each time the service goes; the window goes on showing what it has.
void QRNeoAppDelegate::serviceVanished(bool vanished)
{
    // For the calls true, true, false, true the prompt appears at the first and the fourth.
    if (vanished && !m_serviceVanished && m_prompts.serviceNotReady)
        m_prompts.serviceNotReady(&m_window);
    m_serviceVanished = vanished;
}

void QRNeoAppDelegate::serviceEnded()
{
    // The flag is read and reset before anything returns, so a requested stop excuses one ending
    // of the service, not the next one too.
    const bool stopped = std::exchange(m_stopping, false);
    // A service that ends with no operation under way has interrupted nothing, so the user is not
    // told.
    if (stopped || !isBusy())
        return;
    // Nothing will report these operations as done any more; left in place they would keep
    // isBusy() true and the close question coming.
    m_operationsInProgress.clear();
    updateRunning();
    m_window.applyProgress(RestoreProgress::hidden());
    showStatusText(tr("The restore service stopped before the restore was done. Restore the missing files again."));
    if (m_prompts.serviceNotReady)
        m_prompts.serviceNotReady(&m_window);
}

bool QRNeoAppDelegate::isBusy() const { return !m_operationsInProgress.empty(); }

bool QRNeoAppDelegate::mayClose()
{
    if (!isBusy() || m_canQuit)
        return true;
    // A yes is remembered, so a later close does not ask again; after a no the next close asks
    // anew. Without an askToQuit function, a busy window stays open.
    m_canQuit = m_prompts.askToQuit && m_prompts.askToQuit(&m_window);
    return m_canQuit;
}

void QRNeoAppDelegate::raiseWindow()
{
    m_window.show();
    m_window.raise();
    m_window.activateWindow();
}

void QRNeoAppDelegate::showStatusText(const QString& text)
{
    QString title = kNoFolderTitle;
    // The title follows the folder: /a/b/c gives "c", the root gives kRootTitle. Callers pass an
    // empty text when they want the title brought up to date and the status line cleared.
    if (m_currentPath)
        title = *m_currentPath == kRootPath ? kRootTitle : m_currentPath->section(u'/', -1);
    m_window.setWindowTitle(title);
    m_window.controls().textRestoreAdvancing->setText(text);
}

// Only the visible view shows the current folder; another one is loaded when it is chosen.
void QRNeoAppDelegate::switchView(int index)
{
    if (index < QRMainWindow::ApplicationsView || index > QRMainWindow::ListView)
        return;
    m_currentViewIndex = index;
    m_window.showContentView(QRMainWindow::ContentView(index));
    // Needed when the switch comes from code, as in buildWindow(). setChecked() does not emit
    // idClicked, so it does not lead back here.
    if (QAbstractButton* button = m_window.controls().segmentedMenu->button(index))
        button->setChecked(true);
    loadCurrentPathInView(index);
}

// Loads the one view given, so the others may still show an earlier folder until switchView()
// reaches them.
void QRNeoAppDelegate::loadCurrentPathInView(int index)
{
    const auto& c = m_window.controls();
    switch (index) {
    case QRMainWindow::ApplicationsView:
        c.applicationsView->loadSnapshot(m_currentPath);
        return;
    case QRMainWindow::IconsView:
        c.browseView->loadPath(m_currentPath);
        return;
    case QRMainWindow::ListView:
        c.listView->reloadRootContents(m_currentPath);
        return;
    default:
        return;
    }
}

void QRNeoAppDelegate::rootPathChanged(const QString& path)
{
    // An empty path stands for no folder: the views are loaded with none, the folder tree keeps
    // its selection and the title becomes kNoFolderTitle.
    m_currentPath = path.isEmpty() ? std::nullopt : std::optional<QString>(path);
    // What was selected in another folder goes with the view's rows: it is never acted on.
    loadCurrentPathInView(m_currentViewIndex);
    if (m_currentPath)
        m_window.controls().folderTree->selectPath(*m_currentPath);
    showStatusText(QString());
}

// Only what the user picked in the visible view: the folder tree opens folders, it selects nothing.
QStringList QRNeoAppDelegate::selectedPaths() const
{
    const auto& c = m_window.controls();
    switch (m_currentViewIndex) {
    case QRMainWindow::ApplicationsView:
        return c.applicationsView->selectedPaths();
    case QRMainWindow::IconsView:
        return c.browseView->selectedPaths();
    case QRMainWindow::ListView:
        return c.listView->selectedPaths();
    default:
        return {};
    }
}

// The paths only decide whether there is a menu; the actions are those of the File menu and do not
// receive them. A menu does not own actions added this way, so they survive when it deletes itself
// on closing.
QMenu* QRNeoAppDelegate::menuForItem(const QStringList& paths)
{
    if (paths.isEmpty())
        return nullptr;
    const auto& c = m_window.controls();
    auto* menu = new QMenu(&m_window);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->addActions({c.restoreAction, c.versionsAction});
    menu->addSeparator();
    menu->addAction(c.deleteAction);
    return menu;
}

void QRNeoAppDelegate::showMenuForItem(const QStringList& paths, const QPoint& globalPosition)
{
    if (QMenu* menu = menuForItem(paths))
        menu->popup(globalPosition);
}

// The folder tree is listed anew at once; a content view when it next loads a folder.
void QRNeoAppDelegate::applyHiddenFiles(bool show)
{
    const auto& c = m_window.controls();
    c.browseView->setShowHiddenFiles(show);
    c.applicationsView->setShowHiddenFiles(show);
    c.listView->setShowHiddenFiles(show);
    c.folderTree->setShowHiddenFiles(show);
    // The current folder is selected again afterwards, because the rows have just been listed
    // anew.
    c.folderTree->reloadRootContents(std::nullopt);
    if (m_currentPath)
        c.folderTree->selectPath(*m_currentPath);
}

void QRNeoAppDelegate::saveIconSize(qint64 QRBackupSharedConfig::Settings::*setting, int size)
{
    if (!m_config)
        return;
    // Starts from the current settings and changes one field, so the other saved options keep
    // their values.
    QRBackupSharedConfig::Settings settings = m_config->settings();
    settings.*setting = size;
    m_config->setSettings(settings);
    m_config->saveSettings();
}

void QRNeoAppDelegate::saveViewOptions()
{
    if (!m_config)
        return;
    QRBackupSharedConfig::Settings settings = m_config->settings();
    // Writes both boxes whichever was toggled, so each must already show its saved state when the
    // other changes.
    settings.iconPreview = m_window.controls().menuItemIconPreview->isChecked();
    settings.showHiddenFiles = m_window.controls().menuItemHiddenFiles->isChecked();
    m_config->setSettings(settings);
    m_config->saveSettings();
}

void QRNeoAppDelegate::lastWindowClosed()
{
    auto& center = platform::DistributedNotificationCenter::defaultCenter();
    center.postNotification(sharednotifications::kBackupResume);
    // Sends the notification on now, since the process may end soon after its only window has
    // closed.
    center.flush();
}
