#pragma once

#include <QString>
#include <QVariantMap>

#include <optional>

// The badge on the status icon: which small picture sits on the product icon
// for a given moment of the application and its two services. The rule is a
// pure function of the inputs, so it can be checked as a table; the tray
// controller only applies its answer.

// The overlays of the status icon, named after their image resources.
enum class StatusBadge {
    None,          // the plain icon
    Updated,       // "updated_black": working, starting up
    NoSync,        // "nosync": the account's storage is full
    Uncheck,       // "uncheck": the cloud is in maintenance
    Check,         // "check_black": all done, or nothing known yet
    CheckPause,    // "check_pause": the backup is paused
    SignedOut,     // no badge, the icon dimmed: no account is signed in
};

// The resource name of a badge's picture; empty for None.
QString statusBadgeImageName(StatusBadge badge);

struct StatusBadgeInputs {
    int level = 0;                    // the start-up level
    bool spaceLimit = false;          // the account's storage is full
    bool maintenance = false;         // the cloud is in maintenance
    std::optional<QVariantMap> info;  // the backup service's menu-bar status; none until the first answer
    std::optional<QVariantMap> syncInfo;
    bool nothingSelected = false;     // no folder is chosen for the backup
};

struct StatusBadgeChoice {
    StatusBadge badge = StatusBadge::None;
    bool blinking = false;  // the badge alternates with the plain icon
};

// The first rule that holds, in order: signed out, start-up not finished,
// storage full, maintenance, no backup status, services still starting,
// services working, transfers (blinking), backup done or idle (the plain icon
// when nothing is chosen to back up: nothing is up to date), backup paused,
// anything else.
StatusBadgeChoice chooseStatusBadge(const StatusBadgeInputs& inputs);

// True when the backup service's status went from a session's work
// (scanning, comparing, queueing, uploading) to rest (completed, idle, or
// completed with files left for later).
bool backupSessionEndedBetween(const QString& previousStatus, const QString& status);

// One step of the blinking loop: what the icon shows now and how long until
// the next recomposition. The phase flips only while the choice blinks, so
// a blinking badge is shown for the short delay and hidden for the long one.
class StatusBadgeBlinker {
public:
    static constexpr int kSteadyDelayMs = 2000;   // steady icon, or a blinking badge just hidden
    static constexpr int kBadgeShownDelayMs = 1000;  // a blinking badge just shown

    struct Step {
        StatusBadge shown = StatusBadge::None;
        int nextDelayMs = kSteadyDelayMs;
    };

    Step step(const StatusBadgeChoice& choice);
    bool isBadgeVisible() const { return m_isBadgeVisibile; }

private:
    bool m_isBadgeVisibile = true;
};
