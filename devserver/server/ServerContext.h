#pragma once

#include "devserver/api/JobRegistry.h"
#include "devserver/store/AccountStore.h"
#include "devserver/store/AccountUsage.h"
#include "devserver/store/ChunkedUploads.h"
#include "devserver/store/DataStore.h"
#include "devserver/store/ServiceRecords.h"
#include "devserver/store/VersionStore.h"

#include <mutex>
#include <optional>
#include <string>

namespace devserver {

// The service in maintenance: every service path answers with this status
// (503 or 490); `accountOnly` is the form of an account in maintenance.
struct Maintenance {
    int status = 503;
    bool accountOnly = false;
};

// What every request handler shares. One lock serialises the database work;
// contents are written, read, inflated and digested outside it, and password
// derivations run outside it too.
struct ServerContext {
    explicit ServerContext(const std::string& dataFolder, int nextRequestDelay)
        : store(dataFolder)
        , lock(store.mutex())
        , accounts(store)
        , usage([this](std::int64_t accountId) {
            std::lock_guard hold(lock);
            return VersionStore(store.db()).storedBytes(accountId);
        })
        , uploads(store, usage)
        , records(store)
        , nextRequestDelaySeconds(nextRequestDelay)
    {
    }

    std::optional<Maintenance> maintenance()
    {
        std::lock_guard hold(maintenanceMutex);
        return maintenanceState;
    }
    void setMaintenance(std::optional<Maintenance> state)
    {
        std::lock_guard hold(maintenanceMutex);
        maintenanceState = state;
    }

    DataStore store;
    std::mutex& lock;
    AccountStore accounts;
    AccountUsage usage;
    ChunkedUploads uploads;
    ServiceRecords records;
    JobRegistry jobs;
    const int nextRequestDelaySeconds;
    // Where clients reach this server ("https://127.0.0.1:8443/"), as the
    // sign-in reply hands it out; set before the server accepts connections.
    std::string publicUrl;
    // The access key that report mails must carry; empty: every mail is refused.
    std::string mailKey;

private:
    std::mutex maintenanceMutex;
    std::optional<Maintenance> maintenanceState;
};

} // namespace devserver
