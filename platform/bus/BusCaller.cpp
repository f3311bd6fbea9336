/*
 * Finds out on demand which process and program a bus caller is; executable builds on pid, which
 * asks the bus once and keeps the answer.
 */
#include "platform/bus/BusCaller.h"

#include <QDBusConnectionInterface>
#include <QFileInfo>

#include <utility>

namespace platform {

BusCaller::BusCaller(const QDBusConnection& connection, QString uniqueName, uint uid)
    : m_connection(connection), m_uniqueName(std::move(uniqueName)), m_uid(uid)
{
}

qint64 BusCaller::pid() const
{
    if (m_pid == 0) {
        const QDBusReply<uint> reply = m_connection.interface()->servicePid(m_uniqueName);
        // Failure is stored as -1 rather than 0, so it is remembered too and the bus is not asked
        // again.
        m_pid = reply.isValid() ? qint64(reply.value()) : -1;
    }
    return m_pid;
}

QString BusCaller::executable() const
{
    const qint64 processId = pid();
    if (processId <= 0)
        return {};
    return QFileInfo(QStringLiteral("/proc/%1/exe").arg(processId)).symLinkTarget();
}

} // namespace platform
