#pragma once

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

    // Pauses the backup unless the service says it is paused already;
    // `whenPaused` runs on the main thread once this call has sent a pause.
    virtual void pauseIfRunning(std::function<void()> whenPaused = nullptr) = 0;
    // Resumes the backup when the service says it is paused.
    virtual void resumeIfPaused() = 0;
    // The service's lighter status for the status icon; `done` runs on the
    // main thread with the answer, or with none when the service did not
    // answer in time.
    virtual void requestMenuBarStatus(StatusHandler done) = 0;
};
