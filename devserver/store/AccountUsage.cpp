/*
 * Keeps one entry per account: a stored figure read lazily through m_reader, and the reservations
 * added to it. The reader runs between two holds of the mutex, and the generation counter tells
 * whether the figure changed meanwhile.
 */
#include "devserver/store/AccountUsage.h"

namespace devserver {

std::int64_t AccountUsage::storedBytes(std::int64_t accountId)
{
    std::uint64_t generation = 0;
    {
        std::lock_guard lock(m_mutex);
        const Entry& entry = m_entries[accountId];
        if (entry.stored >= 0)
            return entry.stored;
        generation = entry.generation;
    }
    // If the generation was 4 before this read and stored() made it 5 meanwhile, the result is
    // returned once but not kept.
    const std::int64_t bytes = m_reader(accountId);
    std::lock_guard lock(m_mutex);
    Entry& entry = m_entries[accountId];
    // A change that came in while reading makes the figure stale; read again next time.
    if (entry.generation == generation)
        entry.stored = bytes;
    return bytes;
}

bool AccountUsage::reserve(std::int64_t accountId, std::int64_t quota, std::int64_t bytes)
{
    const std::int64_t stored = storedBytes(accountId);
    std::lock_guard lock(m_mutex);
    Entry& entry = m_entries[accountId];
    // With 700 stored, 200 reserved and a quota of 1000, 100 more fits exactly and 101 is refused.
    // Zero or negative counts pass even over quota.
    if (bytes > 0 && stored + entry.reserved + bytes > quota)
        return false;
    entry.reserved += bytes;
    return true;
}

void AccountUsage::release(std::int64_t accountId, std::int64_t bytes)
{
    std::lock_guard lock(m_mutex);
    m_entries[accountId].reserved -= bytes;
}

void AccountUsage::stored(std::int64_t accountId, std::int64_t bytes)
{
    std::lock_guard lock(m_mutex);
    Entry& entry = m_entries[accountId];
    ++entry.generation;
    // An unread figure stays -1; adding to it would pass for a real one.
    if (entry.stored >= 0)
        entry.stored += bytes;
}

void AccountUsage::forget(std::int64_t accountId)
{
    std::lock_guard lock(m_mutex);
    Entry& entry = m_entries[accountId];
    ++entry.generation;
    entry.stored = -1;
}

std::int64_t AccountUsage::used(std::int64_t accountId)
{
    const std::int64_t stored = storedBytes(accountId);
    std::lock_guard lock(m_mutex);
    return stored + m_entries[accountId].reserved;
}

} // namespace devserver
