#pragma once

#include <QHash>
#include <QString>

#include <functional>
#include <memory>

class QDBusServiceWatcher;

// The programs on the bus that hold the backup for a window. A program that
// leaves the bus with the window open (it quit or crashed) can no longer
// lift its hold: its holds are lifted for it, so a window that is gone never
// holds the backup. Holds set from this process (no bus caller) are not
// watched. Calls may come from any thread; the watch (on the session bus)
// and `release` run on the main thread.
class WindowHolders {
public:
    using Release = std::function<void(const QString& window)>;

    explicit WindowHolders(Release release);
    ~WindowHolders();

    // `holder` (a unique bus name, empty for none) set the window's hold.
    void held(const QString& window, const QString& holder);
    // The window's hold was lifted.
    void released(const QString& window);

private:
    void watch(const QString& window, const QString& holder);
    void holderLeft(const QString& holder);

    Release m_release;
    std::unique_ptr<QDBusServiceWatcher> m_watcher;   // main thread only
    QHash<QString, QString> m_holderOfWindow;         // main thread only
    // Ends the blocks queued for the main thread once this object is gone.
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};
