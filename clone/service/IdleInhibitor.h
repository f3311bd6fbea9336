#pragma once

#include <QDBusConnection>
#include <QDBusUnixFileDescriptor>
#include <QString>

namespace qvclone::service {

// Keeps the machine from sleeping when idle while a clone's first phase runs,
// through logind's inhibitor lock: the lock lasts as long as the descriptor
// logind hands out stays open. Where logind does not run, nothing is held and
// the clone goes on.
class IdleInhibitor {
public:
    static const QString kLogindService;
    static const QString kLogindPath;
    static const QString kLogindInterface;

    explicit IdleInhibitor(QDBusConnection bus);
    ~IdleInhibitor() { release(); }
    IdleInhibitor(const IdleInhibitor&) = delete;
    IdleInhibitor& operator=(const IdleInhibitor&) = delete;

    // True when logind granted the lock.
    bool acquire(const QString& why);
    void release();
    bool isHeld() const { return lock_.isValid(); }

private:
    QDBusConnection bus_;
    QDBusUnixFileDescriptor lock_;
};

} // namespace qvclone::service
