#include "restore/QRNeoAppDelegate.h"

#include "core/snapshot/DirSnapshot.h"
#include "core/util/QVNeoFileSizeFormatter.h"
#include "interfaces/Notifications.h"
#include "interfaces/QRestoreServiceName.h"
#include "platform/bus/DistributedNotificationCenter.h"
#include "restore/QNeoRestoreClient.h"
#include "restore/QRBackupSharedConfig.h"
#include "restore/QRNeoVersionsViewController.h"

#include <QAbstractButton>
#include <QAction>
#include <QButtonGroup>
#include <QDateTimeEdit>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLocale>
#include <QMessageBox>
#include <QPushButton>
#include <QTreeView>
#include <QtConcurrent/QtConcurrentRun>

namespace {

const QString kRootPath = QStringLiteral("/");
const QString kRootTitle = QStringLiteral("QuarnRestore");
const QString kNoFolderTitle = QStringLiteral("QuarnSpace");

constexpr int kSizeFractionDigits = 2;

QString sizeText(qint64 bytes)
{
    static const QVNeoFileSizeFormatter formatter = [] {
        QVNeoFileSizeFormatter made;
        made.setMaximumFractionDigits(kSizeFractionDigits);
        return made;
    }();
    return formatter.stringFromNumber(double(bytes));
}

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
    const auto& c = m_window.controls();
    m_performer.setDelegate(this);
    m_folderModel = new SnapshotTreeModel({true, false, sizeText}, this);
    m_contentModel = new SnapshotTreeModel({false, false, sizeText}, this);
    c.folderTree->setModel(m_folderModel);
    c.contentView->setModel(m_contentModel);
    c.contentView->header()->setSectionResizeMode(SnapshotTreeModel::NameColumn, QHeaderView::Stretch);
    c.contentView->header()->setSectionResizeMode(SnapshotTreeModel::SizeColumn, QHeaderView::ResizeToContents);
    c.contentView->header()->setSectionResizeMode(SnapshotTreeModel::ModifiedColumn, QHeaderView::ResizeToContents);
    c.contentView->header()->setStretchLastSection(false);
    connectControls();
    connect(&m_start, &QFutureWatcher<StartResult>::finished, this, [this] { buildWindow(m_start.result()); });
    connect(&m_statusFetch, &QFutureWatcher<std::optional<QVariantMap>>::finished, this,
            [this] { showStatus(m_statusFetch.result()); });
    m_statusPoll.setInterval(kStatusPollInterval);
    connect(&m_statusPoll, &QTimer::timeout, this, &QRNeoAppDelegate::pollStatus);
    m_window.setCloseGuard([this] { return mayClose(); });
    m_serviceWatcher.setConnection(QDBusConnection::sessionBus());
    m_serviceWatcher.setWatchMode(QDBusServiceWatcher::WatchForUnregistration);
    m_serviceWatcher.addWatchedService(kQRestoreServiceName);
    connect(&m_serviceWatcher, &QDBusServiceWatcher::serviceUnregistered, this, &QRNeoAppDelegate::serviceEnded);
}

QRNeoAppDelegate::~QRNeoAppDelegate()
{
    m_statusPoll.stop();
    m_start.waitForFinished();
    m_statusFetch.waitForFinished();
    m_performer.setDelegate(nullptr);
}

void QRNeoAppDelegate::connectControls()
{
    const auto& c = m_window.controls();
    connect(c.segmentedMenu, &QButtonGroup::idClicked, this, &QRNeoAppDelegate::switchView);
    connect(c.folderTree, &QTreeView::clicked, this, [this](const QModelIndex& index) {
        rootPathChanged(m_folderModel->pathOf(index));
    });
    connect(c.contentView, &QTreeView::doubleClicked, this, [this](const QModelIndex& index) {
        if (index.data(SnapshotTreeModel::IsFolderRole).toBool())
            rootPathChanged(m_contentModel->pathOf(index));
    });
    connect(c.menuItemIconPreview, &QAction::toggled, this, &QRNeoAppDelegate::saveViewOptions);
    connect(c.menuItemHiddenFiles, &QAction::toggled, this, &QRNeoAppDelegate::saveViewOptions);
    connect(c.menuItemShowLocallyDeletedFiles, &QAction::toggled, this, [this] {
        if (m_currentPath)
            rootPathChanged(*m_currentPath);
    });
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

void QRNeoAppDelegate::start()
{
    m_window.setLoading(true);
    showStatusText(tr("Connecting to the restore service…"));
    m_performer.observeService();
    m_start.setFuture(QtConcurrent::run([this] {
        StartResult result;
        result.connected = m_client.connect();
        if (result.connected)
            result.snapshot = m_client.remoteSnapshot();
        result.ready = result.connected && QROperationPerformer::isServiceReady(m_client.getBackupStatus());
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
        const QSignalBlocker previews(c.menuItemIconPreview), hidden(c.menuItemHiddenFiles);
        c.menuItemIconPreview->setChecked(settings.iconPreview);
        c.menuItemHiddenFiles->setChecked(settings.showHiddenFiles);
        c.menuItemShowLocallyDeletedFiles->setChecked(false);
    }
    m_folderModel->reset(m_snapshot);
    m_contentModel->reset(m_snapshot);
    m_date = QDateTime::currentDateTime();
    c.datePicker->setDateTime(m_date);
    m_currentSnapShown = true;
    const int view = int(settings.lastUsedView.value_or(QRMainWindow::ApplicationsView));
    switchView(view >= QRMainWindow::ApplicationsView && view <= QRMainWindow::ListView ? view
                                                                                       : QRMainWindow::IconsView);
    rootPathChanged(kRootPath);
    m_window.setLoading(false);
    m_window.setFileActionsEnabled(m_snapshot != nullptr);
    if (!result.connected)
        showStatusText(tr("The restore service does not answer. Try again later."));
    else if (!m_snapshot)
        showStatusText(tr("The backup could not be loaded. Try again later."));
    if (!result.ready)
        serviceVanished(true);
    m_statusPoll.start();
    emit ready(result.connected);
}

// Told once each time the service goes; the window goes on showing what it has.
void QRNeoAppDelegate::serviceVanished(bool vanished)
{
    if (vanished && !m_serviceVanished && m_prompts.serviceNotReady)
        m_prompts.serviceNotReady(&m_window);
    m_serviceVanished = vanished;
}

void QRNeoAppDelegate::serviceEnded()
{
    const bool stopped = std::exchange(m_stopping, false);
    if (stopped || !isBusy())
        return;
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
    if (m_currentPath)
        title = *m_currentPath == kRootPath ? kRootTitle : m_currentPath->section(u'/', -1);
    m_window.setWindowTitle(title);
    m_window.controls().textRestoreAdvancing->setText(text);
}

// Until the snapshot browsers exist every view shows the snapshot's list;
// the switch keeps which view the user chose.
void QRNeoAppDelegate::switchView(int index)
{
    m_currentViewIndex = index;
    m_window.setVersionsShown(false);
    if (QAbstractButton* button = m_window.controls().segmentedMenu->button(index))
        button->setChecked(true);
}

void QRNeoAppDelegate::rootPathChanged(const QString& path)
{
    const auto& c = m_window.controls();
    m_currentPath = path.isEmpty() ? std::nullopt : std::optional<QString>(path);
    const QModelIndex contentRoot = m_currentPath ? m_contentModel->indexOfPath(*m_currentPath) : QModelIndex();
    // What was selected in another folder is out of sight: it is never acted on.
    c.contentView->selectionModel()->clearSelection();
    c.contentView->setRootIndex(contentRoot);
    if (m_contentModel->canFetchMore(contentRoot))
        m_contentModel->fetchMore(contentRoot);
    const QModelIndex folder = m_currentPath ? m_folderModel->indexOfPath(*m_currentPath) : QModelIndex();
    if (folder.isValid()) {
        c.folderTree->setCurrentIndex(folder);
        c.folderTree->scrollTo(folder);
    }
    showStatusText(QString());
}

// Only what the user picked in the content view: the folder tree opens folders, it selects nothing.
QStringList QRNeoAppDelegate::selectedPaths() const
{
    QStringList paths;
    const auto& c = m_window.controls();
    for (const QModelIndex& index : c.contentView->selectionModel()->selectedRows())
        paths << m_contentModel->pathOf(index);
    paths.removeAll(QString());
    return paths;
}

void QRNeoAppDelegate::saveViewOptions()
{
    if (!m_config)
        return;
    QRBackupSharedConfig::Settings settings = m_config->settings();
    settings.iconPreview = m_window.controls().menuItemIconPreview->isChecked();
    settings.showHiddenFiles = m_window.controls().menuItemHiddenFiles->isChecked();
    m_config->setSettings(settings);
    m_config->saveSettings();
}

void QRNeoAppDelegate::lastWindowClosed()
{
    auto& center = platform::DistributedNotificationCenter::defaultCenter();
    center.postNotification(sharednotifications::kBackupResume);
    center.flush();
}
