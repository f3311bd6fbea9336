#pragma once

#include "app/menu/StatusBadge.h"

#include <QObject>
#include <QRect>
#include <QTimer>

#include <functional>
#include <optional>

class BackupControl;
class InterfaceTheme;
class QDBusServiceWatcher;
class QMenu;
class QSystemTrayIcon;

// The application's place in the desktop's tray: the product icon with a
// badge drawn from the backup and sync services' state, light or dark with
// the desktop. It polls the services' lighter status once a second, redraws
// the icon every two seconds (every second while a transfer makes the badge
// blink), keeps the backup paused while the restore application runs, and
// passes clicks on to whoever shows the main window.
//
// One controller per process, on the main thread. start() is idempotent: the
// refresh chain and the observers exist once, however often start-up or a
// re-authentication asks for them.
class MenubarNeoController : public QObject {
    Q_OBJECT
public:
    static constexpr int kStatusRefreshIntervalMs = 1000;
    // Status polls in a row without an answer after which the service's state is unknown.
    static constexpr int kUnansweredPollsForUnknown = 3;
    // The restore application's name on the session bus.
    static inline const QString kRestoreApplicationBusName =
        QStringLiteral("com.veltranic.QuarnDrive-Vask.QuarnRestore");

    struct Context {
        std::function<int()> level;          // the start-up level
        std::function<bool()> maintenance;   // the cloud is in maintenance (shared data)
        std::function<void(bool)> setDarkMode;
        std::function<bool()> nothingSelected;  // no folder is chosen for the backup
        // Whether the restore application this process started still runs
        // (it may run before it takes its bus name, or without one).
        std::function<bool()> startedRestoreRuns;
    };

    MenubarNeoController(Context context, BackupControl* backup, InterfaceTheme* theme, QObject* parent = nullptr);
    ~MenubarNeoController() override;

    // Creates the tray icon (when the desktop has a tray) and starts the loops.
    void start();
    // The status refresh and restore watch; a second call adds no second chain.
    void watchRestoreApp();

    QSystemTrayIcon* statusItem() const { return m_statusItem; }
    // The icon's own menu (made with the controller; given to the icon when
    // there is a tray): "Open", then what the application adds.
    QMenu* trayMenu() const { return m_trayMenu; }
    // Where the tray shows the icon; invalid when the tray does not say.
    QRect statusItemGeometry() const;

    bool spaceLimit() const { return m_spaceLimit; }
    void setSpaceLimit(bool spaceLimit);
    // "spaceLimitStatusChanged": only a user info holding "spaceLimit" changes the flag.
    void setStatusBarSpaceLimitWithUserInfo(const QVariantMap& userInfo);
    // "QuarnBackupResume": the restore application has quit; its hold of
    // the backup is lifted (a pause of the user's stays).
    void resumeBackup();
    // The restore application's bus name is owned (or not).
    void setRestoreApplicationRunning(bool running);
    // This process has just started the restore application: the backup
    // is held now, and exactly while it runs.
    void restoreApplicationStarted();
    bool isRestoreApplicationRunning() const;

    // One pass of the once-a-second status refresh and restore watch.
    void refreshServiceStatus();
    // Takes the services' latest answers (none: not known).
    void setServiceStatus(const std::optional<QVariantMap>& info, const std::optional<QVariantMap>& syncInfo);

    // Recomposes the icon now and schedules the next recomposition.
    void updateBadge();
    StatusBadge shownBadge() const { return m_shownBadge; }
    int nextBadgeDelayMs() const { return m_badgeTimer.interval(); }
    QString statusBarIconName() const { return m_statusbariconname; }
    // The icon as shown now.
    QIcon currentIcon() const;

    bool hasActiveIcon() const { return m_hasActiveIcon; }
    // Whether the main window is open; the backup panel refreshes only then.
    void setHasActiveIconWithFlag(bool active);

signals:
    // The user clicked the tray icon (or chose its menu's "Open").
    void togglePopoverRequested();
    void activeIconChanged(bool active);
    // The backup service came to rest after a session of work (the used
    // space on the server has changed).
    void backupSessionEnded();

private:
    void createStatusItem();
    void createTrayMenu();
    void applyInterfaceTheme(bool dark);

    Context m_context;
    BackupControl* m_backup;
    QSystemTrayIcon* m_statusItem = nullptr;
    QMenu* m_trayMenu = nullptr;
    QDBusServiceWatcher* m_restoreWatcher = nullptr;
    QTimer m_badgeTimer;
    QTimer m_refreshTimer;
    StatusBadgeBlinker m_blinker;
    StatusBadge m_shownBadge = StatusBadge::None;
    QString m_statusbariconname;
    QString m_shownIconName;
    std::optional<QVariantMap> m_info;
    std::optional<QVariantMap> m_syncInfo;
    int m_unansweredPolls = 0;
    bool m_spaceLimit = false;
    void holdBackupForRestore();

    bool m_restoreRunning = false;
    // The restore application's hold was sent; it is lifted when that ends.
    bool m_heldForRestore = false;
    bool m_hasActiveIcon = false;
    bool m_started = false;
};
