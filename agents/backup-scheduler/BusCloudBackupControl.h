#pragma once

#include "agents/backup-scheduler/CloudBackupControl.h"

#include "platform/bus/BusClient.h"

#include <chrono>

// CloudBackupControl over the backup service's bus interface. Both calls are
// one-way on the wire; each is followed by a direct question, which the service
// answers only after it has taken the call before it (calls are served in
// order), so an answer proves the pause or resume arrived. The bus starts the
// service when it does not run.
class BusCloudBackupControl : public CloudBackupControl {
public:
    static constexpr std::chrono::milliseconds kCallTimeout{10000};

    explicit BusCloudBackupControl(const QString& serviceName);

    bool pauseByScheduler() override;
    bool resumeByScheduler() override;

private:
    bool sendAndConfirm(const char* method);

    platform::BusClient m_bus;
};
