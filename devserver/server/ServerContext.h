#pragma once

#include "devserver/api/JobRegistry.h"
#include "devserver/store/AccountStore.h"
#include "devserver/store/DataStore.h"

#include <mutex>
#include <string>

namespace devserver {

// What every request handler shares. One lock serialises all metadata work:
// the stand-in favours being plainly right over being concurrent.
struct ServerContext {
    explicit ServerContext(const std::string& dataFolder, int nextRequestDelay)
        : store(dataFolder), accounts(store), nextRequestDelaySeconds(nextRequestDelay)
    {
    }

    DataStore store;
    AccountStore accounts;
    JobRegistry jobs;
    std::mutex lock;
    const int nextRequestDelaySeconds;
};

} // namespace devserver
