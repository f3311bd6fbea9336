/*
 * Drives the backup status panel with a poll that re-arms itself. updateStatus() sends one
 * request; its answer goes through refreshInterface() or showStartupLevel(), and both end in
 * applyState(), which fills the views, stores the state and emits stateChanged().
 * m_pauseRefreshInterface is true while the loop should run, and m_passInFlight keeps requests
 * from overlapping. The buttons and the scheduler's notices only send holds to the client, so
 * their effect on the stored state arrives with a later answer.
 */
#include "app/backup/QVBackupDNeoController.h"

#include "app/backup/QNeoBackupDClient.h"
#include "app/backup/QVBackupNeoStatus.h"
#include "app/backup/StatusLabel.h"
#include "core/util/QVNeoFileSizeFormatter.h"
#include "app/widgets/QVSpaceNeoCell.h"
#include "interfaces/Notifications.h"
#include "platform/log/Log.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QListView>
#include <QProgressBar>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include <memory>

namespace {

constexpr int kSizeFractionDigits = 2;
constexpr double kHeadlineScale = 1.3;
using sharednotifications::kCloudSchedulerOff;
using sharednotifications::kCloudStartedByScheduler;
using sharednotifications::kCloudStoppedByScheduler;

// The returned function shares ownership of the formatter, so it can be copied and kept after this
// call ends; all copies use the same formatter.
std::function<QString(double)> sizeFormatter(bool baseTen)
{
    auto formatter = std::make_shared<QVNeoFileSizeFormatter>();
    formatter->setUseBaseTenUnits(baseTen);
    formatter->setMaximumFractionDigits(kSizeFractionDigits);
    return [formatter](double bytes) { return formatter->stringFromNumber(bytes); };
}

} // namespace

QVBackupDNeoController::QVBackupDNeoController(QNeoBackupDClient* client, Context context, QWidget* parent)
    : QWidget(parent), m_client(client), m_context(std::move(context))
{
    // The files in flight are shown in binary units, while statusContext() passes a decimal
    // formatter for the panel's other sizes.
    m_uploads = new QVBackupNeoStatus(sizeFormatter(false), this);
    // Needs m_uploads, which it hands to the list view, and creates the widgets that applyState()
    // writes to below.
    buildViews();
    // Single shot, because the answer re-arms it. A slow service therefore spaces the passes out
    // instead of piling them up: an answer that takes 400 ms puts the next request about 1400 ms
    // after the last one.
    m_refresh.setSingleShot(true);
    m_refresh.setInterval(kRefreshIntervalMs);
    connect(&m_refresh, &QTimer::timeout, this, &QVBackupDNeoController::updateStatus);

    auto& center = platform::DistributedNotificationCenter::defaultCenter();
    // The handlers capture a bare this, so each token is kept and the destructor must remove it.
    for (const QString& name : {kCloudStartedByScheduler, kCloudStoppedByScheduler, kCloudSchedulerOff})
        m_observers.push_back(center.addObserver(name, sharednotifications::kSchedulerObject,
            [this](const platform::Notification& n) { schedulerNotificationsWithNotification(n.name); }));

    // Set before the first applyState(), which reads this label's text to decide whether the line
    // is visible and leaves the text alone when the state keeps the second line.
    m_textSecondLine->setText(QStringLiteral("Waiting for the backup service"));
    applyState(startupLevelViewState(0));
    // The answer may arrive after the panel and its model are gone, hence the guarded pointer.
    // Until it arrives the model's chunk size is 0, so no file counts as too small to show
    // progress.
    if (m_client)
        m_client->preferredChunkSize([uploads = QPointer<QVBackupNeoStatus>(m_uploads)](quint64 bytes) {
            if (uploads)
                uploads->setPreferredChunkSize(bytes);
        });
}

QVBackupDNeoController::~QVBackupDNeoController()
{
    // Without this a later scheduler notice would call into a destroyed panel.
    for (auto token : m_observers)
        platform::DistributedNotificationCenter::defaultCenter().removeObserver(token);
}

// Creates the widgets once, in the order they appear from top to bottom; what is visible is left
// to applyState().
void QVBackupDNeoController::buildViews()
{
    auto* layout = new QVBoxLayout(this);
    m_headline = statuslabel::addHeadlineRow(layout, "headline", kHeadlineScale, this);
    m_textSecondLine = statuslabel::create("textSecondLine", this);
    m_textSecondLine->setForegroundRole(QPalette::PlaceholderText);
    m_detail = statuslabel::create("detail", this);
    m_secondDetail = statuslabel::create("secondDetail", this);
    m_pausedReason = statuslabel::create("pausedReason", this);
    m_textBackupSize = statuslabel::create("textBackupSize", this);
    m_textUploadingPath = statuslabel::create("textUploadingPath", this);
    m_textLastCompletedBackup = statuslabel::create("textLastCompletedBackup", this);
    m_textLastCompletedbackupDate = statuslabel::create("textLastCompletedbackupDate", this);
    for (QLabel* label : {m_textSecondLine, m_detail, m_secondDetail, m_pausedReason, m_textBackupSize,
                          m_textUploadingPath, m_textLastCompletedBackup, m_textLastCompletedbackupDate})
        layout->addWidget(label);

    auto* progressRow = new QHBoxLayout;
    m_indicatorAdvancing = new QProgressBar(this);
    m_indicatorAdvancing->setObjectName(QStringLiteral("indicatorAdvancing"));
    m_indicatorAdvancing->setTextVisible(false);
    m_textFilesUploadingPercentage = statuslabel::create("textFilesUploadingPercentage", this);
    progressRow->addWidget(m_indicatorAdvancing, 1);
    progressRow->addWidget(m_textFilesUploadingPercentage);
    layout->addLayout(progressRow);
    m_textAdvancing = statuslabel::create("textAdvancing", this);
    layout->addWidget(m_textAdvancing);

    m_uploadView = new QListView(this);
    m_uploadView->setObjectName(QStringLiteral("uploadView"));
    m_uploadView->setModel(m_uploads);
    // The delegate draws from the subtitle and progress roles that QVBackupNeoStatus::data()
    // answers.
    m_uploadView->setItemDelegate(new QVSpaceNeoCell(m_uploadView));
    m_uploadView->setSelectionMode(QAbstractItemView::NoSelection);
    m_uploadView->setUniformItemSizes(true);
    layout->addWidget(m_uploadView, 1);
    // Takes up the free height while the upload list is hidden, so the labels stay together at the
    // top.
    layout->addStretch();

    auto* buttons = new QHBoxLayout;
    m_buttonFirstBackup = new QPushButton(QStringLiteral("Choose Folders…"), this);
    m_buttonFirstBackup->setObjectName(QStringLiteral("buttonFirstBackup"));
    m_buttonPause = new QPushButton(QStringLiteral("Pause Backup"), this);
    m_buttonPause->setObjectName(QStringLiteral("buttonPause"));
    m_buttonResume = new QPushButton(QStringLiteral("Resume Backup"), this);
    m_buttonResume->setObjectName(QStringLiteral("buttonResume"));
    buttons->addStretch();
    for (QPushButton* button : {m_buttonFirstBackup, m_buttonPause, m_buttonResume})
        buttons->addWidget(button);
    layout->addLayout(buttons);
    connect(m_buttonPause, &QPushButton::clicked, this, &QVBackupDNeoController::actionPause);
    connect(m_buttonResume, &QPushButton::clicked, this, &QVBackupDNeoController::actionResume);
    // Connects the click straight to a signal: the panel opens nothing itself, and whoever listens
    // to startWelcomeProcedure() does the work.
    connect(m_buttonFirstBackup, &QPushButton::clicked, this, &QVBackupDNeoController::startWelcomeProcedure);
}

// Closing stops the timer but does not cancel a request under way; its answer still updates the
// views and then does not re-arm the timer. Opening while such a request is pending needs no new
// pass, since that answer sees the flag set and carries the loop on.
void QVBackupDNeoController::setPauseRefreshInterfaceWithPauseRefreshInterface(bool open)
{
    QV_LOG("Status Bar Open: %s", open ? "YES" : "NO");
    m_pauseRefreshInterface = open;
    if (!open) {
        m_refresh.stop();
        return;
    }
    // One pass as soon as the window shows, then the loop.
    if (!m_passInFlight)
        updateStatus();
}

void QVBackupDNeoController::updateStatus()
{
    // Without a client the panel stays in its starting state. The second test drops a pass that
    // would overlap one still waiting for its answer.
    if (!m_client || m_passInFlight)
        return;
    // Cleared only in the answer below, so the loop depends on the client answering each request,
    // with std::nullopt when its time limit runs out. A request that was never answered would stop
    // the refresh for good.
    m_passInFlight = true;
    QPointer<QVBackupDNeoController> self(this);
    m_client->getBackupStatus([self](const std::optional<QVariantMap>& status) {
        if (!self)
            return;
        self->m_passInFlight = false;
        // A missing answer and a dictionary without "status" are treated alike: the panel falls
        // back to the application's own level, or to 0 when no level callback was given.
        if (status && status->contains(QStringLiteral("status")))
            self->refreshInterface(*status);
        else
            self->showStartupLevel(self->m_context.level ? self->m_context.level() : 0);
        // Read again here rather than when the request was sent, as the window may have closed in
        // the meantime.
        if (self->m_pauseRefreshInterface)
            self->m_refresh.start();
    });
}

// Gathers what the view rules need besides the service's dictionary. Callbacks in m_context may be
// left empty, and calling an empty std::function throws, so each one called here is tested first
// and has a fallback: -1 for reachability, false for the two flags.
BackupStatusContext QVBackupDNeoController::statusContext(bool completed) const
{
    BackupStatusContext context;
    // The total stored from the previous recognised status goes back in, so the rules can use it
    // when the next one is worked out.
    context.snapshotTotal = m_snapshotTotal;
    context.cloudReachability = m_context.cloudReachability ? m_context.cloudReachability() : -1;
    context.spaceLimit = m_context.spaceLimit && m_context.spaceLimit();
    context.nothingSelected = m_context.nothingSelected && m_context.nothingSelected();
    // The history store is read only for the state that shows it.
    if (completed && m_context.lastCompleted)
        std::tie(context.lastCompletedPath, context.lastCompletedDate) = m_context.lastCompleted();
    context.hasHistoryFor = m_context.hasHistoryFor;
    context.formatDecimalSize = sizeFormatter(true);
    return context;
}

void QVBackupDNeoController::refreshInterface(const QVariantMap& status)
{
    const std::optional<BackupStatusViewState> state = backupStatusViewState(
        status, statusContext(status.value(QStringLiteral("status")).toString() == backupstatus::kBackupCompleted));
    if (!state) {
        // A status without a rule keeps the views; only the pause controls follow it.
        BackupStatusViewState kept = m_state;
        // Only the copy is changed; applyState() then stores it and emits it, so listeners see the
        // same pause controls as the panel.
        kept.showPause = true;
        kept.showResume = false;
        applyState(kept);
        return;
    }
    m_snapshotTotal = state->snapshotTotal;
    applyState(*state);
}

// Leaves m_snapshotTotal as it is, so one missed answer does not lose the total for the next
// status.
void QVBackupDNeoController::showStartupLevel(int level)
{
    applyState(startupLevelViewState(level));
}

void QVBackupDNeoController::applyState(const BackupStatusViewState& state)
{
    // Stored before the signal at the end, so a slot that calls viewState() gets the state it is
    // being told about.
    m_state = state;
    statuslabel::showHeadline(m_headline, state.view);
    if (!state.keepSecondLine)
        m_textSecondLine->setText(state.secondLine);
    // The service's phase line: its own text, or the last one while nothing else is known.
    const bool phaseShown = !state.keepSecondLine || state.view == BackupStatusView::NotReady;
    // A state that keeps the second line shows the old text only in NotReady. In other views the
    // line is hidden but its text stays in the label for a later state.
    m_textSecondLine->setVisible(phaseShown && !m_textSecondLine->text().isEmpty());
    statuslabel::show(m_detail, state.detail);
    statuslabel::show(m_secondDetail, state.secondDetail);
    statuslabel::show(m_pausedReason, state.pausedReason);
    statuslabel::show(m_textBackupSize, state.backupSizeText);
    statuslabel::show(m_textAdvancing, state.advancingText);
    statuslabel::show(m_textUploadingPath, state.uploadingPath);
    statuslabel::show(m_textFilesUploadingPercentage, state.percentageText);
    statuslabel::show(m_textLastCompletedBackup, state.completedSetText);
    statuslabel::show(m_textLastCompletedbackupDate, state.completedDateText.isEmpty()
                                                          ? QString()
                                                          : QStringLiteral("Completed Date: ") + state.completedDateText);
    statuslabel::showProgress(m_indicatorAdvancing, state.showProgress, state.progressMaximum, state.progressValue);
    m_buttonPause->setVisible(state.showPause);
    m_buttonResume->setVisible(state.showResume);
    // Follows the view itself; unlike pause and resume, this button has no flag of its own in the
    // state.
    m_buttonFirstBackup->setVisible(offersFolderChoice(state.view));
    applyUploads(state);
    // Sent on each pass, changed or not, so a listener that wants transitions must remember the
    // last view. The constructor's own emission comes before outside code can connect; viewState()
    // gives the starting state.
    emit stateChanged(state);
}

void QVBackupDNeoController::applyUploads(const BackupStatusViewState& state)
{
    m_uploadView->setVisible(state.showUploads);
    if (!state.showUploads)
        return;
    // Clearing and refilling touch only the model's pending entries. The view is reset once, after
    // control returns to the event loop, so it never shows the list empty in between.
    m_uploads->removeAllElements();
    for (auto it = state.uploads.begin(); it != state.uploads.end(); ++it)
        m_uploads->setElement(it.key(), it.value().toMap());
}

// The user's hold is sent whatever the service shows: a pause while the
// space limit or maintenance holds the backup must outlast them.
void QVBackupDNeoController::actionPause()
{
    // The buttons are not switched here; they change when a later status reports the pause.
    if (m_client)
        m_client->pause();
}

void QVBackupDNeoController::actionResume()
{
    if (m_client)
        m_client->resume();
}

// The scheduler's notices set and lift the scheduler's hold only: the
// user's pause outlasts a backup window that opens, and a schedule switched
// off ends the scheduler's hold, not the user's.
void QVBackupDNeoController::schedulerNotificationsWithNotification(const QString& name)
{
    if (!m_client)
        return;
    if (name == kCloudStartedByScheduler) {
        QV_LOG("Cloud - Called resume by scheduler");
        m_client->resumeByScheduler();
    } else if (name == kCloudStoppedByScheduler) {
        QV_LOG("Cloud - Called pause by scheduler");
        m_client->pauseByScheduler();
        // Takes effect at once instead of waiting for the next answer. m_state is not changed, so
        // the next applyState() decides the button's visibility again.
        m_buttonPause->hide();
    } else if (name == kCloudSchedulerOff) {
        m_client->resumeByScheduler();
        QV_LOG("QBackupDController schedulerNotifications is calling resume");
    }
}
