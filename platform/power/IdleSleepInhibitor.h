#pragma once

#include <QDBusConnection>
#include <QDBusUnixFileDescriptor>
#include <QMutex>
#include <QString>

namespace platform {

// Keeps the machine from going to sleep for idleness while long work runs
// (the original platform's "no idle sleep" power assertion). Where
// systemd-logind runs, it holds a logind inhibitor lock ("idle:sleep", mode
// "block"), which lasts as long as the descriptor logind hands out stays
// open. Where there is no logind (no system bus, or no login manager on it),
// acquiring does nothing but write one log line, and the work goes on.
//
// Thread-safe; acquire() waits for logind at most kCallTimeoutMs. The lock is
// released by release() or by the destructor.
class IdleSleepInhibitor {
public:
    static constexpr char kLoginName[] = "org.freedesktop.login1";
    static constexpr char kLoginPath[] = "/org/freedesktop/login1";
    static constexpr char kLoginInterface[] = "org.freedesktop.login1.Manager";
    static constexpr char kWhat[] = "idle:sleep";
    static constexpr char kMode[] = "block";
    static constexpr int kCallTimeoutMs = 5000;

    // `who` names the program in logind's list of inhibitors. The connection
    // is the system bus; tests pass another.
    explicit IdleSleepInhibitor(QString who, const QDBusConnection& systemBus = QDBusConnection::systemBus());
    ~IdleSleepInhibitor();
    IdleSleepInhibitor(const IdleSleepInhibitor&) = delete;
    IdleSleepInhibitor& operator=(const IdleSleepInhibitor&) = delete;

    // True when the lock is held (also when it was held already).
    bool acquire(const QString& why);
    void release();
    bool isActive() const;

private:
    QString m_who;
    QDBusConnection m_bus;
    mutable QMutex m_mutex;
    QDBusUnixFileDescriptor m_lock;   // valid while the lock is held
};

} // namespace platform
