#pragma once

#include <optional>

// The outside local-backup service that the scheduler starts local backups
// through. Each question answers nothing when the service cannot be reached.
class LocalBackupService {
public:
    virtual ~LocalBackupService() = default;
    virtual std::optional<bool> isExecuting() = 0;
    virtual std::optional<bool> isCacheReady() = 0;
    // True when the service took the request.
    virtual bool startBackup() = 0;
};
