#pragma once

#include "devserver/api/JobRegistry.h"
#include "devserver/store/AccountStore.h"
#include "devserver/store/AccountUsage.h"
#include "devserver/store/ChunkedUploads.h"
#include "devserver/store/DataStore.h"
#include "devserver/store/VersionStore.h"

#include <mutex>
#include <string>

namespace devserver {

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
        , nextRequestDelaySeconds(nextRequestDelay)
    {
    }

    DataStore store;
    std::mutex& lock;
    AccountStore accounts;
    AccountUsage usage;
    ChunkedUploads uploads;
    JobRegistry jobs;
    const int nextRequestDelaySeconds;
    // Where clients reach this server ("https://127.0.0.1:8443/"), as the
    // sign-in reply hands it out; set before the server accepts connections.
    std::string publicUrl;
};

} // namespace devserver
