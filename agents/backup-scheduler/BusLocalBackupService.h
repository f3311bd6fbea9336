#pragma once

#include "agents/backup-scheduler/LocalBackupService.h"

#include "platform/bus/BusClient.h"

#include <chrono>

// LocalBackupService over the session bus, under the name the local-backup
// service registers (not part of this system; where it is absent every
// question answers nothing).
class BusLocalBackupService : public LocalBackupService {
public:
    static inline const QString kServiceName = QStringLiteral("com.veltranic.qssbackupd-local");
    static constexpr std::chrono::milliseconds kCallTimeout{10000};

    explicit BusLocalBackupService(const QString& serviceName = kServiceName);

    std::optional<bool> isExecuting() override;
    std::optional<bool> isCacheReady() override;
    bool startBackup() override;

private:
    std::optional<bool> ask(const QString& method);

    platform::BusClient m_bus;
};
