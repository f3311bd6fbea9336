#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>

namespace devserver {

// The bytes each account holds, as the quota counts them: its stored versions
// (kept here once read, so that an upload chunk does not sum the account's
// versions again) and the bytes that uploads in progress have reserved.
// Reservations are checked and taken in one step, so uploads running side by
// side cannot pass the quota together.
class AccountUsage {
public:
    // Reads an account's stored bytes from the database; called without this
    // object's lock held (it takes the database lock).
    using StoredReader = std::function<std::int64_t(std::int64_t accountId)>;

    explicit AccountUsage(StoredReader reader) : m_reader(std::move(reader)) { }

    // Takes `bytes` more for an upload of the account; false when that would
    // pass the quota. A negative count gives bytes back.
    bool reserve(std::int64_t accountId, std::int64_t quota, std::int64_t bytes);
    void release(std::int64_t accountId, std::int64_t bytes);
    // A version of that size was committed.
    void stored(std::int64_t accountId, std::int64_t bytes);
    // Versions were dropped: read the figure again when next needed.
    void forget(std::int64_t accountId);
    // Stored plus reserved bytes.
    std::int64_t used(std::int64_t accountId);

private:
    struct Entry {
        std::int64_t stored = -1; // -1: to be read
        std::int64_t reserved = 0;
        std::uint64_t generation = 0;
    };

    std::int64_t storedBytes(std::int64_t accountId);

    StoredReader m_reader;
    std::mutex m_mutex;
    std::map<std::int64_t, Entry> m_entries;
};

} // namespace devserver
