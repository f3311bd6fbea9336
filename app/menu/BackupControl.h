#pragma once

#include <QString>
#include <QVariantMap>

#include <functional>
#include <optional>

// What the main window and the status icon ask of the backup service. Every
// request runs away from the UI thread with a short time limit, and its
// answer comes back on the main thread; a service that does not answer is
// "unknown" (no answer), never "paused".
class BackupControl {
public:
    using StatusHandler = std::function<void(const std::optional<QVariantMap>& status)>;

    virtual ~BackupControl() = default;

    // Holds the backup while `window` (one of qbackupstatus::kWindowHolds)
    // is open, or lifts that hold. The hold is the window's own: the user's
    // pause and resume neither lift it nor are lifted by it.
    virtual void holdForWindow(const QString& window, bool held) = 0;
    // The service's lighter status for the status icon; `done` runs on the
    // main thread with the answer, or with none when the service did not
    // answer in time.
    virtual void requestMenuBarStatus(StatusHandler done) = 0;
};
