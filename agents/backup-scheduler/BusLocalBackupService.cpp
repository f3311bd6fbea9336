/*
 * Forwards each question or request as one bus call and reduces the reply to a value, nothing or a
 * success flag.
 */
#include "agents/backup-scheduler/BusLocalBackupService.h"

BusLocalBackupService::BusLocalBackupService(const QString& serviceName) : m_bus(serviceName, kCallTimeout) {}

std::optional<bool> BusLocalBackupService::isExecuting() { return ask(QStringLiteral("isExecuting")); }

std::optional<bool> BusLocalBackupService::isCacheReady() { return ask(QStringLiteral("isCacheReady")); }

bool BusLocalBackupService::startBackup() { return m_bus.call(QStringLiteral("startBackup")).isOk(); }

std::optional<bool> BusLocalBackupService::ask(const QString& method)
{
    const platform::BusReply answer = m_bus.call(method);
    if (!answer.isOk())
        return std::nullopt;
    // Read only after isOk(), so a failed call is not mistaken for a plain false.
    return answer.value().toBool();
}
