#pragma once

#include <QDBusConnection>
#include <QString>

#include <sys/types.h>

namespace platform {

// Who sent the call a service is serving. The bus vouches for the user and
// process ids (it takes them from the caller's socket). A service serves only
// callers of its own user; one that wants to restrict a destructive call
// further can look at the calling process's executable.
class BusCaller {
public:
    BusCaller(const QDBusConnection& connection, QString uniqueName, uint uid);

    QString uniqueName() const { return m_uniqueName; }
    uint uid() const { return m_uid; }
    // Asked of the bus on first use; -1 when the bus cannot tell.
    qint64 pid() const;
    // The program the calling process runs (its /proc/<pid>/exe), empty when
    // unknown. The process may have exited since, so treat a missing answer
    // as "unknown", never as a match.
    QString executable() const;

private:
    QDBusConnection m_connection;
    QString m_uniqueName;
    uint m_uid = 0;
    mutable qint64 m_pid = 0;   // 0: not asked yet
};

} // namespace platform
