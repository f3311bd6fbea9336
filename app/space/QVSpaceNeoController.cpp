/*
 * Two flows meet in this widget. A timer tick asks the sync status on a worker thread; the reply
 * returns to the main thread through passFinished, which updates the status line and posts the
 * heartbeat. Notifications of submitted, started and completed operations change the counters and
 * the live table, and updateCounting then picks the page to show. Widgets, counters and pending
 * downloads are touched on the main thread alone, so they need no lock; worker tasks send their
 * results back as queued calls.
 */
#include "app/space/QVSpaceNeoController.h"

#include "app/menu/QVSelectableNeoTextField.h"
#include "app/space/FileManagerListenerWatch.h"
#include "app/space/QSyncClient.h"
#include "app/space/QVSpaceNeoStatus.h"
#include "app/space/QVSpaceNeoTextField.h"

#include "core/snapshot/FileAttributeKeys.h"
#include "interfaces/FileManagerContract.h"
#include "interfaces/SyncContract.h"
#include "platform/log/Log.h"

#include <QFileInfo>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QListView>
#include <QStackedWidget>
#include <QStyle>
#include <QStringListModel>
#include <QVBoxLayout>

#include <limits>

namespace {
constexpr int kStatusIconSide = 24;
constexpr int kCompletedIconSide = 64;
constexpr int kMarkSide = 14;
constexpr int kSpacing = 8;
constexpr int kSyncFolderRows = 4;

const QString kCompletedImage = QStringLiteral(":/space/status/sync_completed.svg");
const QString kUploadMark = QStringLiteral(":/space/status/upload_.svg");
const QString kDownloadMark = QStringLiteral(":/space/status/download_.svg");

// Gives none when the value does not convert or exceeds the limit, so a caller can narrow the
// result without losing bits: with the quint32 limit, 4294967296 is refused, where a plain cast
// would turn it into 0.
std::optional<quint64> unsignedOf(const QVariant& value, quint64 limit)
{
    bool ok = false;
    const qulonglong number = value.toULongLong(&ok);
    return ok && number <= limit ? std::optional<quint64>(number) : std::nullopt;
}

// The row is returned without a parent and the label moves into it from its earlier one; the row
// gets its own parent once the layout it is added to belongs to a widget.
QWidget* markedLabel(const QString& mark, QWidget* label)
{
    auto* row = new QWidget;
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* image = new QLabel;
    image->setPixmap(QIcon(mark).pixmap(QSize(kMarkSide, kMarkSide)));
    layout->addWidget(image);
    layout->addWidget(label);
    return row;
}

} // namespace

QVSpaceNeoController::QVSpaceNeoController(Dependencies dependencies, QWidget* parent)
    : QWidget(parent), m_deps(std::move(dependencies))
{
    // Filled in here so that postSyncRefresh can call it without a check. A failed post is logged
    // and not repeated; the next answered pass posts a newer status anyway.
    if (!m_deps.postRefresh) {
        m_deps.postRefresh = [](const QVariantMap& userInfo) {
            if (const platform::Error error = platform::DistributedNotificationCenter::defaultCenter().postNotification(
                    filemanagercontract::kRefreshNotification, QString(), userInfo))
                QV_LOG("The status heartbeat could not be posted: %s", qPrintable(error.description()));
        };
    }
    if (!m_deps.listeners)
        m_deps.listeners = new FileManagerListenerWatch(QDBusConnection::sessionBus(), QString(), this);
    // The signal reports changes, so the state at the start has to be read once by hand.
    m_listening = m_deps.listeners->isListening();
    connect(m_deps.listeners, &FileManagerListenerWatch::listeningChanged, this, [this](bool listening) {
        m_listening = listening;
        updatePolling();
    });
    // One thread runs the status passes and the download questions one after another, so a slow
    // answer delays those queued behind it but blocks no window.
    m_worker.setMaxThreadCount(1);
    // Comes before the observers are added, as their handlers write to the labels and the table
    // built here.
    buildLayout();
    if (m_deps.observeNotifications)
        observe();
    if (m_deps.client)
        connect(m_deps.client, &QSyncClient::serviceGone, this, &QVSpaceNeoController::onSyncVaskDConnectionDies);
    m_poll.setInterval(kRefreshIntervalMs);
    connect(&m_poll, &QTimer::timeout, this, &QVSpaceNeoController::refreshInterfaceLoop);
    updatePolling();
}

// Observers go first, so that no notification reaches a half-destroyed pane. Then the queued tasks
// are waited for, since they use this object and the client; the client must therefore outlive the
// pane. Results still queued for the pane are dropped by Qt along with it.
QVSpaceNeoController::~QVSpaceNeoController()
{
    for (const auto token : m_observers)
        platform::DistributedNotificationCenter::defaultCenter().removeObserver(token);
    m_worker.waitForDone();
}

void QVSpaceNeoController::buildLayout()
{
    auto* layout = new QVBoxLayout(this);
    layout->setSpacing(kSpacing);

    auto* header = new QHBoxLayout;
    m_imageStatus = new QLabel(this);
    header->addWidget(m_imageStatus);
    m_textFieldStatus = new QLabel(this);
    m_textFieldStatus->setWordWrap(true);
    header->addWidget(m_textFieldStatus, 1);
    m_textFieldCounting = new QLabel(this);
    m_textFieldCounting->setAccessibleName(tr("Transfers remaining"));
    header->addWidget(m_textFieldCounting);
    layout->addLayout(header);

    m_mainArea = new QStackedWidget(this);
    m_freshView = new QWidget(m_mainArea);
    m_liveTable = new QVSpaceNeoStatus(
        [client = m_deps.client](const QString& remotePath) -> std::optional<quint64> {
            const std::optional<QVariantMap> info = client ? client->remoteFileInfo(remotePath) : std::nullopt;
            if (!info)
                return std::nullopt;
            // An answer without a size gives 0, while no client or no answer gives none. The
            // question is a blocking call that waits up to the client's call limit.
            return info->value(NSFileSize).toULongLong();
        },
        m_mainArea);
    m_spaceSyncCompletedView = new QWidget(m_mainArea);
    auto* completed = new QVBoxLayout(m_spaceSyncCompletedView);
    auto* completedImage = new QLabel(m_spaceSyncCompletedView);
    completedImage->setPixmap(QIcon(kCompletedImage).pixmap(QSize(kCompletedIconSide, kCompletedIconSide)));
    completedImage->setAlignment(Qt::AlignCenter);
    auto* completedText = new QLabel(tr("All transfers are complete."), m_spaceSyncCompletedView);
    completedText->setAlignment(Qt::AlignCenter);
    completed->addStretch();
    completed->addWidget(completedImage);
    completed->addWidget(completedText);
    completed->addStretch();
    // QStackedWidget shows the first page added, so the fresh view has to come first to match the
    // initial State::Fresh; setState does not run until the counting is first updated.
    m_mainArea->addWidget(m_freshView);
    m_mainArea->addWidget(m_liveTable);
    m_mainArea->addWidget(m_spaceSyncCompletedView);
    layout->addWidget(m_mainArea, 1);

    m_textPathLabel = new QLabel(tr("Folders in sync"), this);
    QFont heading = m_textPathLabel->font();
    heading.setBold(true);
    m_textPathLabel->setFont(heading);
    layout->addWidget(m_textPathLabel);
    m_syncPaths = new QStringListModel(this);
    m_tableViewsyncPaths = new QListView(this);
    m_tableViewsyncPaths->setModel(m_syncPaths);
    m_tableViewsyncPaths->setSelectionMode(QAbstractItemView::NoSelection);
    m_tableViewsyncPaths->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_tableViewsyncPaths->setAccessibleName(tr("Folders in sync"));
    // Caps the list at five text lines (kSyncFolderRows + 1); longer lists scroll.
    m_tableViewsyncPaths->setMaximumHeight(m_tableViewsyncPaths->fontMetrics().height() * (kSyncFolderRows + 1));
    layout->addWidget(m_tableViewsyncPaths);
    m_textPathLabel->hide();
    m_tableViewsyncPaths->hide();

    auto* footer = new QHBoxLayout;
    m_textFieldUploading = new QVSpaceNeoTextField(tr("Uploading"), this);
    m_textFieldDownloading = new QVSpaceNeoTextField(tr("Downloading"), this);
    footer->addWidget(markedLabel(kUploadMark, m_textFieldUploading));
    footer->addWidget(markedLabel(kDownloadMark, m_textFieldDownloading));
    footer->addStretch();
    auto* buttonOpen = new QVSelectableNeoTextField(tr("Open Quarn Space"), kLinkTagSpace, this);
    buttonOpen->setFocusPolicy(Qt::StrongFocus);
    connect(buttonOpen, &QVSelectableNeoTextField::actionRequested, this, &QVSpaceNeoController::linkActionRequested);
    footer->addWidget(buttonOpen);
    layout->addLayout(footer);
    // Nothing asked yet: the service is taken to be on its way.
    showStatus(QVariantMap());
}

void QVSpaceNeoController::showStatus(const std::optional<QVariantMap>& status)
{
    // Kept so that updateCounting can word the status line anew when the counters change between
    // two replies.
    m_lastStatus = status;
    m_textFieldStatus->setText(statusText(status, m_counters.isActive()));
    const QIcon icon = status ? QIcon::fromTheme(QStringLiteral("folder-remote"), style()->standardIcon(QStyle::SP_DriveNetIcon))
                              : style()->standardIcon(QStyle::SP_MessageBoxWarning);
    m_imageStatus->setPixmap(icon.pixmap(QSize(kStatusIconSide, kStatusIconSide)));
}

void QVSpaceNeoController::observe()
{
    auto& center = platform::DistributedNotificationCenter::defaultCenter();
    const auto on = [&](const QString& name, void (QVSpaceNeoController::*handler)(const QVariantMap&)) {
        // The callbacks hold a bare pointer to the pane, so each token is stored for the
        // destructor to remove.
        m_observers.push_back(center.addObserver(name, QString(), [this, handler](const platform::Notification& note) {
            (this->*handler)(note.userInfo);
        }));
    };
    on(synccontract::kDidSubmittedOperationsNotification, &QVSpaceNeoController::didSubmittedOperations);
    on(synccontract::kDidStartOperationNotification, &QVSpaceNeoController::didStartOperation);
    on(synccontract::kDidCompleteOperationNotification, &QVSpaceNeoController::didCompletedOperation);
    m_observers.push_back(center.addObserver(synccontract::kStopNotification, QString(),
                                             [this](const platform::Notification&) { onSyncVaskDConnectionDies(); }));
}

QString QVSpaceNeoController::statusText(const std::optional<QVariantMap>& status, bool transfersRemain)
{
    if (!status)
        return tr("The sync service does not answer.");
    const QString value = status->value(QStringLiteral("status")).toString();
    // The service's word alone is not enough: a completed status while transfers remain falls
    // through to the next check and reads as syncing.
    if (value == qsyncstatus::syncStatusCompleted && !transfersRemain)
        return tr("Your files are in sync.");
    if (value == qsyncstatus::syncStatusCompleted)
        return tr("Syncing your files…");
    if (value == qsyncstatus::syncStatusTransfer || value == qsyncstatus::syncStatusUploading ||
        value == qsyncstatus::syncStatusDownloading)
        return tr("Syncing your files…");
    if (value == qsyncstatus::syncStatusIncomplete)
        return tr("Some files could not be synced. They are tried again later.");
    if (value == qsyncstatus::syncStatusPause)
        return tr("Sync is paused.");
    // Also the text for an empty map, which stands for "not asked yet", and for a status value not
    // named above; no reply at all was handled at the top.
    return tr("Preparing the sync…");
}

void QVSpaceNeoController::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    updatePolling();
    // A fresh status at once, not a second later.
    refreshInterfaceLoop();
}

void QVSpaceNeoController::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    // Qt clears the visible flag before it sends the hide event, so the timer stops here unless an
    // extension still listens.
    updatePolling();
}

void QVSpaceNeoController::updatePolling()
{
    // Starting a running timer begins its interval again, so after a change the next tick is a
    // full second away.
    if (isVisible() || m_listening)
        m_poll.start();
    else
        m_poll.stop();
}

void QVSpaceNeoController::refreshInterfaceLoop()
{
    // Ticks come every 1000 ms but a reply may take 3000 ms with the default limit; without the
    // flag, passes would pile up behind a slow service.
    if (m_passRunning || !m_deps.client)
        return;
    // Without a level function nothing is asked. With one, level 5 returns here and level 6 goes
    // on.
    if (!m_deps.startOperationLevel || m_deps.startOperationLevel() < kFileManagerRefreshLevel)
        return;
    m_passRunning = true;
    QSyncClient* client = m_deps.client;
    m_worker.start([this, client] {
        const std::optional<QVariantMap> status = client->getSyncStatus();
        QMetaObject::invokeMethod(this, [this, status] { passFinished(status); }, Qt::QueuedConnection);
    });
}

void QVSpaceNeoController::passFinished(const std::optional<QVariantMap>& status)
{
    // Cleared before the branches, because a pass without an answer must also let the next tick
    // ask again; otherwise polling would stop for good.
    m_passRunning = false;
    if (!status) {
        showStatus(std::nullopt);
        emit statusMissing();
        return;
    }
    refreshInterfaceWithStatus(*status);
}

void QVSpaceNeoController::refreshInterfaceWithStatus(const QVariantMap& status)
{
    showStatus(status);
    // Read from the client's own copy of the table, so this makes no bus call on the main thread.
    // The heartbeat carries it with every status, while the visible list is refreshed on a
    // completed status alone.
    const QVariantMap syncPaths = m_deps.client ? m_deps.client->allPathsInSync() : QVariantMap();
    if (status.value(QStringLiteral("status")).toString() == qsyncstatus::syncStatusCompleted)
        showSyncFolders(syncPaths);
    postSyncRefresh(syncPaths, status);
    emit statusApplied(status);
}

void QVSpaceNeoController::postSyncRefresh(const QVariantMap& syncPaths, const QVariantMap& status)
{
    m_deps.postRefresh(
        {{filemanagercontract::kAllPathsInSyncKey, syncPaths}, {filemanagercontract::kStatusInfoKey, status}});
}

void QVSpaceNeoController::showSyncFolders(const QVariantMap& syncPaths)
{
    QStringList folders;
    // Goes through the local folders in the order of their remote paths. A value that is not a
    // string leaves a blank row, so the row count still equals the table's.
    for (const QVariant& local : syncPaths)
        folders << (local.typeId() == QMetaType::QString ? local.toString() : QString());
    const bool any = !folders.isEmpty();
    m_textPathLabel->setVisible(any);
    m_tableViewsyncPaths->setVisible(any);
    // Replaced whenever the folders differ, not only when their number does.
    if (any && m_syncPaths->stringList() != folders)
        m_syncPaths->setStringList(folders);
}

void QVSpaceNeoController::didSubmittedOperations(const QVariantMap& userInfo)
{
    const QVariantMap submitted = userInfo.value(synccontract::kSubmitOperationKey).toMap();
    // A count that is absent or not a number becomes 0, and a direction that is absent or out of
    // range counts as an upload.
    const quint64 count = unsignedOf(submitted.value(synccontract::kSubmitCountKey, 0),
                                     std::numeric_limits<quint64>::max()).value_or(0);
    const quint32 direction = quint32(unsignedOf(submitted.value(synccontract::kSubmitDirectionKey,
                                                                 SpaceTransferCounters::kUpload),
                                                 std::numeric_limits<quint32>::max())
                                          .value_or(SpaceTransferCounters::kUpload));
    m_counters.submitted(count, direction);
    updateCounting();
}

void QVSpaceNeoController::didStartOperation(const QVariantMap& userInfo)
{
    if (!userInfo.contains(synccontract::kOperationKey))
        return;
    const QSNeoItemOperation operation =
        QSNeoItemOperation::fromDictionary(userInfo.value(synccontract::kOperationKey).toMap());
    // Counted before the path is looked at, so folders and operations without a path count
    // although they get no row. It also precedes the listing because updateCounting empties the
    // table while the counters are inactive, which would wipe a row added earlier.
    if (operation.isUpload() || operation.isDownload()) {
        m_counters.started(quint32(operation.direction));
        updateCounting();
    }
    if (operation.path.isEmpty())
        return;
    if (operation.isUpload()) {
        if (shouldListUpload(operation.path))
            m_liveTable->addOperationPath(operation.path, QString(), SpaceTransferCounters::kUpload);
        return;
    }
    if (!operation.isDownload() || !m_deps.client)
        return;
    // Whether a download is a folder is the service's to say: asked off the
    // window's thread, listed when the answer comes unless it ended meanwhile.
    const quint64 token = ++m_nextToken;
    m_deciding.insert(operation.path, token);
    QSyncClient* client = m_deps.client;
    m_worker.start([this, client, operation, token] {
        const std::optional<QVariantMap> info = client->remoteFileInfo(operation.path);
        // No answer means not listed; the download still counts.
        const bool listed = info && info->value(NSFileType).toString() != NSFileTypeDirectory;
        QMetaObject::invokeMethod(
            this, [this, operation, token, listed] {
                if (listed)
                    operationDidStart(operation, token);
                else if (m_deciding.value(operation.path) == token)
                    m_deciding.remove(operation.path);
            },
            Qt::QueuedConnection);
    });
}

void QVSpaceNeoController::operationDidStart(const QSNeoItemOperation& operation, quint64 token)
{
    // The completion, a service stop or a newer start of the same path has removed or replaced the
    // token; adding the row now would leave a stale entry.
    if (m_deciding.value(operation.path) != token)
        return;
    m_deciding.remove(operation.path);
    m_liveTable->addOperationPath(operation.path, QString(), SpaceTransferCounters::kDownload);
}

bool QVSpaceNeoController::shouldListUpload(const QString& localPath)
{
    const QFileInfo link(localPath);
    // exists() follows links, so a broken link reports false there but true for isSymLink(). A
    // path where nothing is found is listed; a broken link goes on to the last line and is not.
    if (!link.exists() && !link.isSymLink())
        return true;
    // A link whose target is gone is not listed; a folder is shown by its files.
    return link.exists() && !link.isDir();
}

void QVSpaceNeoController::didCompletedOperation(const QVariantMap& userInfo)
{
    if (!userInfo.contains(synccontract::kOperationKey))
        return;
    const QSNeoItemOperation operation =
        QSNeoItemOperation::fromDictionary(userInfo.value(synccontract::kOperationKey).toMap());
    if (operation.isUpload() || operation.isDownload()) {
        // Completion may come before or after the service has said whether the item is a folder.
        // Dropping the token covers the first case, removing the row the second.
        m_deciding.remove(operation.path);
        m_counters.completed(quint32(operation.direction));
        if (!operation.path.isEmpty())
            m_liveTable->removeOperationPath(operation.path);
    }
    updateCounting();
}

void QVSpaceNeoController::onSyncVaskDConnectionDies()
{
    // Answers still on their way then find no token and add no row. A status pass in flight is
    // left alone, as passFinished clears its own flag.
    m_deciding.clear();
    m_counters.reset();
    updateCounting();
}

void QVSpaceNeoController::updateCounting()
{
    const QString text = m_counters.countingText();
    // The label itself holds the previous text. It is set before the signal, so countingText() is
    // already current for receivers. The status line is redrawn too, since its wording depends on
    // whether transfers remain.
    if (text != m_textFieldCounting->text()) {
        m_textFieldCounting->setText(text);
        showStatus(m_lastStatus);
        emit countingChanged(text);
    }
    if (m_counters.isActive()) {
        setState(State::Active);
        return;
    }
    // Once nothing remains, rows whose completion was not reported are cleared as well.
    m_liveTable->removeAllOperations();
    setState(State::Completed);
}

void QVSpaceNeoController::setState(State state)
{
    if (m_state != state)
        QV_LOG("Space pane: %d -> %d", int(m_state), int(state));
    m_state = state;
    switch (state) {
    case State::Fresh:
        m_mainArea->setCurrentWidget(m_freshView);
        break;
    case State::Active:
        m_mainArea->setCurrentWidget(m_liveTable);
        break;
    case State::Completed:
        m_mainArea->setCurrentWidget(m_spaceSyncCompletedView);
        break;
    }
}

QString QVSpaceNeoController::countingText() const
{
    return m_textFieldCounting->text();
}

QStringList QVSpaceNeoController::shownSyncFolders() const
{
    return m_syncPaths->stringList();
}

bool QVSpaceNeoController::syncFoldersShown() const
{
    // isHidden() tells whether the list itself was hidden, so the answer holds even while the
    // whole pane is off screen, where isVisible() would be false.
    return !m_tableViewsyncPaths->isHidden();
}

QString QVSpaceNeoController::shownStatusText() const
{
    return m_textFieldStatus->text();
}
