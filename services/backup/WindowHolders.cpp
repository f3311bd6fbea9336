/*
 * Remembers which bus name set each window's hold and calls the release function when that name
 * leaves the session bus. held() and released() just queue a block for the main thread, so the map
 * and the watcher are touched there alone. watch() stores the pair and starts watching the name,
 * and holderLeft() takes its windows out again.
 */
#include "services/backup/WindowHolders.h"

#include "platform/dispatch/DispatchQueue.h"
#include "platform/log/Log.h"

#include <QDBusConnectionInterface>
#include <QDBusServiceWatcher>

WindowHolders::WindowHolders(Release release) : m_release(std::move(release)) {}

WindowHolders::~WindowHolders() { *m_alive = false; }

void WindowHolders::held(const QString& window, const QString& holder)
{
    if (holder.isEmpty())
        return;
    platform::DispatchQueue::main().async([this, alive = m_alive, window, holder] {
        if (*alive)
            watch(window, holder);
    });
}

void WindowHolders::released(const QString& window)
{
    platform::DispatchQueue::main().async([this, alive = m_alive, window] {
        if (*alive)
            m_holderOfWindow.remove(window);
    });
}

void WindowHolders::watch(const QString& window, const QString& holder)
{
    if (!m_watcher) {
        m_watcher = std::make_unique<QDBusServiceWatcher>();
        m_watcher->setConnection(QDBusConnection::sessionBus());
        m_watcher->setWatchMode(QDBusServiceWatcher::WatchForUnregistration);
        QObject::connect(m_watcher.get(), &QDBusServiceWatcher::serviceUnregistered, m_watcher.get(),
                         [this](const QString& name) { holderLeft(name); });
    }
    // A window has one holder: a later one replaces the earlier.
    m_holderOfWindow.insert(window, holder);
    m_watcher->addWatchedService(holder);
    // A holder that left before the watch began is never announced.
    const QDBusConnectionInterface* bus = QDBusConnection::sessionBus().interface();
    if (bus && !bus->isServiceRegistered(holder).value())
        holderLeft(holder);
}

void WindowHolders::holderLeft(const QString& holder)
{
    m_watcher->removeWatchedService(holder);
    // keys() returns a separate list, so entries can be removed inside the loop. Each is gone
    // before m_release runs for its window.
    for (const QString& window : m_holderOfWindow.keys(holder)) {
        m_holderOfWindow.remove(window);
        QV_LOG("@qbackup-xpc: the program that held the backup for the %s window has left", qPrintable(window));
        m_release(window);
    }
}
