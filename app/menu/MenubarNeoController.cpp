/*
 * Two timers run side by side here: a repeating one that polls the backup service and follows the
 * restore application, and a single-shot one that redraws the tray icon and arms itself again. The
 * poll only stores what it learns in m_info and m_syncInfo; the next badge pass reads these
 * together with the context's callbacks, so a new state reaches the icon with the following
 * redraw. Holding the backup during a restore, and lifting that hold, hang on the same poll.
 * Without a tray both loops still run and just the icon is left out.
 */
#include "app/menu/MenubarNeoController.h"

#include "app/menu/BackupControl.h"
#include "app/menu/InterfaceTheme.h"
#include "app/menu/MenuConstants.h"
#include "app/menu/MenuIcons.h"
#include "interfaces/BackupContract.h"
#include "platform/log/Log.h"

#include <QAction>
#include <QDBusConnection>
#include <QDBusServiceWatcher>
#include <QMenu>
#include <QSystemTrayIcon>

MenubarNeoController::MenubarNeoController(Context context, BackupControl* backup, InterfaceTheme* theme,
                                           QObject* parent)
    : QObject(parent), m_context(std::move(context)), m_backup(backup)
{
    // Single shot, because updateBadge() starts it again with the delay the blinker asks for,
    // which can differ from pass to pass.
    m_badgeTimer.setSingleShot(true);
    connect(&m_badgeTimer, &QTimer::timeout, this, &MenubarNeoController::updateBadge);
    m_refreshTimer.setInterval(kStatusRefreshIntervalMs);
    connect(&m_refreshTimer, &QTimer::timeout, this, &MenubarNeoController::refreshServiceStatus);
    // Called once directly, since the signal connected below reports later changes only; without
    // this call the icon name would still be empty when start() builds the icon.
    applyInterfaceTheme(theme ? theme->isDark() : InterfaceTheme::darkFromPalette());
    if (theme)
        connect(theme, &InterfaceTheme::darkModeChanged, this, &MenubarNeoController::applyInterfaceTheme);
    createTrayMenu();
}

void MenubarNeoController::createTrayMenu()
{
    // The tray's own menu: what a right click offers on Linux desktops; the
    // application adds its options to it.
    m_trayMenu = new QMenu;
    // A QMenu takes only a widget as parent and this controller is a plain QObject, so the menu's
    // end is tied to the controller's through this signal.
    connect(this, &QObject::destroyed, m_trayMenu, &QObject::deleteLater);
    m_trayMenu->addAction(tr("Open QuarnDrive Vask"), this, &MenubarNeoController::togglePopoverRequested);
}

MenubarNeoController::~MenubarNeoController()
{
    // The icon is a child and is deleted by the QObject base after this body; hiding it here takes
    // it out of the tray first.
    if (m_statusItem)
        m_statusItem->hide();
}

void MenubarNeoController::start()
{
    if (m_started)
        return;
    m_started = true;
    // Without a tray m_statusItem stays null, which is why the other methods test it before use.
    if (QSystemTrayIcon::isSystemTrayAvailable())
        createStatusItem();
    // This first pass also arms the badge timer; from then on each pass schedules the next one.
    updateBadge();
    watchRestoreApp();
}

void MenubarNeoController::createStatusItem()
{
    m_statusItem = new QSystemTrayIcon(this);
    m_statusItem->setToolTip(QStringLiteral("QuarnDrive Vask"));
    // The tray icon does not take ownership of its menu.
    m_statusItem->setContextMenu(m_trayMenu);
    // A request for the context menu is not handled here: the menu set above already answers it.
    connect(m_statusItem, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        if (reason == QSystemTrayIcon::Trigger || reason == QSystemTrayIcon::DoubleClick)
            emit togglePopoverRequested();
    });
    // Set before show(), as Qt warns about a tray icon shown without a picture. The badge is still
    // None at this point.
    m_statusItem->setIcon(currentIcon());
    m_statusItem->show();
}

QRect MenubarNeoController::statusItemGeometry() const
{
    return m_statusItem ? m_statusItem->geometry() : QRect();
}

void MenubarNeoController::applyInterfaceTheme(bool dark)
{
    if (m_context.setDarkMode)
        m_context.setDarkMode(dark);
    // Only the name changes here. The next updateBadge() finds that it differs from
    // m_shownIconName and sends the new picture then.
    m_statusbariconname = dark ? MenuIcons::kStatusBarIconDark : MenuIcons::kStatusBarIcon;
}

QIcon MenubarNeoController::currentIcon() const
{
    return MenuIcons::statusIcon(m_statusbariconname, m_shownBadge);
}

// Gathers the inputs, has one badge chosen from them and lets the blinker decide what to show of
// it now. An extra call from outside the timer starts no second chain, since starting a running
// timer restarts it.
void MenubarNeoController::updateBadge()
{
    StatusBadgeInputs inputs;
    // The callbacks may be empty: a missing level counts as kLevelSignIn, a missing maintenance or
    // nothingSelected as false.
    inputs.level = m_context.level ? m_context.level() : kLevelSignIn;
    inputs.spaceLimit = m_spaceLimit;
    inputs.maintenance = m_context.maintenance && m_context.maintenance();
    inputs.info = m_info;
    inputs.syncInfo = m_syncInfo;
    inputs.nothingSelected = m_context.nothingSelected && m_context.nothingSelected();
    const StatusBadgeBlinker::Step step = m_blinker.step(chooseStatusBadge(inputs));
    // The tray host is told only of real changes: each new icon crosses the bus.
    const bool changed = step.shown != m_shownBadge || m_statusbariconname != m_shownIconName;
    // Stored only after the comparison above, which needs the old values, and stored without a
    // tray icon too, so that shownBadge() stays current. In the first pass m_shownIconName is
    // still empty, so that pass counts as a change.
    m_shownBadge = step.shown;
    m_shownIconName = m_statusbariconname;
    if (m_statusItem && changed)
        m_statusItem->setIcon(currentIcon());
    m_badgeTimer.start(step.nextDelayMs);
}

void MenubarNeoController::watchRestoreApp()
{
    // The running refresh timer is the mark that the watch has been set up.
    if (m_refreshTimer.isActive())
        return;
    // Without a session bus no watcher is made, but the poll below starts all the same and can
    // still learn of a running restore application from startedRestoreRuns.
    if (!m_restoreWatcher && QDBusConnection::sessionBus().isConnected()) {
        m_restoreWatcher = new QDBusServiceWatcher(kRestoreApplicationBusName, QDBusConnection::sessionBus(),
                                                   QDBusServiceWatcher::WatchForOwnerChange, this);
        // Both slots merely record the fact; the hold is sent or lifted by the next poll, in
        // holdBackupForRestore().
        connect(m_restoreWatcher, &QDBusServiceWatcher::serviceRegistered, this,
                [this] { setRestoreApplicationRunning(true); });
        connect(m_restoreWatcher, &QDBusServiceWatcher::serviceUnregistered, this,
                [this] { setRestoreApplicationRunning(false); });
    }
    m_refreshTimer.start();
}

void MenubarNeoController::refreshServiceStatus()
{
    const int level = m_context.level ? m_context.level() : kLevelSignIn;
    // Below this level, or without a backup control, nothing is asked or held, and m_info and the
    // count of unanswered polls keep their values.
    if (level < kLevelRestoreWatch || !m_backup)
        return;
    // Runs before the new request, so it judges by the status an earlier poll brought.
    holdBackupForRestore();
    // Counted up before asking and set back to 0 by an answer, so timely answers keep it at 1 or
    // below. With no answers it goes 1, 2, 3, and the third pass clears m_info. This bypasses
    // setServiceStatus(), so losing contact is not examined as a possible end of a session.
    if (++m_unansweredPolls >= kUnansweredPollsForUnknown)
        m_info.reset();
    m_backup->requestMenuBarStatus([this](const std::optional<QVariantMap>& status) {
        // A failed request leaves the count alone and so weighs the same as one that is never
        // answered.
        if (!status)
            return;
        m_unansweredPolls = 0;
        // No sync service answers on this desktop yet: its state stays unknown.
        setServiceStatus(status, std::nullopt);
    });
}

void MenubarNeoController::setServiceStatus(const std::optional<QVariantMap>& info,
                                             const std::optional<QVariantMap>& syncInfo)
{
    // An unknown state and a map without "status" both give an empty string.
    const auto statusOf = [](const std::optional<QVariantMap>& map) {
        return map ? map->value(QStringLiteral("status")).toString() : QString();
    };
    // Compares the stored status with the new one, so it has to run before m_info is replaced.
    if (backupSessionEndedBetween(statusOf(m_info), statusOf(info)))
        emit backupSessionEnded();
    m_info = info;
    m_syncInfo = syncInfo;
}

void MenubarNeoController::setSpaceLimit(bool spaceLimit)
{
    m_spaceLimit = spaceLimit;
}

void MenubarNeoController::setStatusBarSpaceLimitWithUserInfo(const QVariantMap& userInfo)
{
    const QVariant value = userInfo.value(QStringLiteral("spaceLimit"));
    // An invalid value means the key is absent, which is kept apart from a "spaceLimit" that is
    // present and false.
    if (!value.isValid())
        return;
    QV_LOG("@receivedNotification Space Limit =============> %s", value.toBool() ? "YES" : "NO");
    setSpaceLimit(value.toBool());
}

void MenubarNeoController::resumeBackup()
{
    // A call that comes while either source still sees the restore application running changes
    // nothing; the hold is then lifted by a later poll, which gets here through
    // holdBackupForRestore().
    if (!m_backup || !m_heldForRestore || isRestoreApplicationRunning())
        return;
    m_heldForRestore = false;
    QV_LOG("The restore application has ended: its hold of the backup is lifted");
    m_backup->holdForWindow(qbackupstatus::kHoldRestore, false);
}

void MenubarNeoController::setRestoreApplicationRunning(bool running)
{
    m_restoreRunning = running;
}

bool MenubarNeoController::isRestoreApplicationRunning() const
{
    // Either source is enough: with the bus name gone but the started process still alive, the
    // answer stays true.
    return m_restoreRunning || (m_context.startedRestoreRuns && m_context.startedRestoreRuns());
}

void MenubarNeoController::restoreApplicationStarted()
{
    // holdBackupForRestore() uses m_backup without a test of its own, so its callers make sure
    // that it is set.
    if (m_backup)
        holdBackupForRestore();
}

// While the restore application runs the backup is held by a hold of the
// restore application's own, which the user's pause and resume leave alone:
// once it has ended, only that hold is lifted. The hold is sent again while
// the service shows a backup that runs (a service started anew knows of no
// hold).
void MenubarNeoController::holdBackupForRestore()
{
    // The usual case at each poll; resumeBackup() returns at once when no hold was sent.
    if (!isRestoreApplicationRunning()) {
        resumeBackup();
        return;
    }
    const QString shown = m_info ? m_info->value(QStringLiteral("status")).toString() : QString();
    // With the hold sent, an empty status tells nothing and a paused one shows the backup at rest,
    // so neither causes a repeat. Another status sends the hold again, once per poll. The first
    // hold goes out whatever the status is.
    if (m_heldForRestore && (shown.isEmpty() || shown == qbackupstatus::qbackupdStatusPause))
        return;
    m_heldForRestore = true;
    m_backup->holdForWindow(qbackupstatus::kHoldRestore, true);
}

void MenubarNeoController::setHasActiveIconWithFlag(bool active)
{
    // Repeated values end here, so activeIconChanged reports real changes only.
    if (active == m_hasActiveIcon)
        return;
    m_hasActiveIcon = active;
    emit activeIconChanged(active);
}
