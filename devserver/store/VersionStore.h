#pragma once

#include "devserver/store/Database.h"
#include "devserver/store/Version.h"

#include <optional>
#include <vector>

namespace devserver {

// The versions of files, newest last. Rows only: the caller removes a content
// file once the transaction that dropped its row has committed.
class VersionStore {
public:
    explicit VersionStore(Database& db) : m_db(db) { }

    std::int64_t add(const Version& version);
    std::optional<Version> byId(std::int64_t id);
    std::optional<Version> latest(std::int64_t itemId);
    std::vector<Version> of(std::int64_t itemId);
    void remove(std::int64_t id);
    void setDigests(std::int64_t id, const std::string& md5, const std::string& sha1);
    // Content ids of every version of the items at or below a path.
    std::vector<std::string> blobsBelow(std::int64_t accountId, const std::string& path);
    // Bytes held by the versions of an account.
    std::int64_t storedBytes(std::int64_t accountId);

private:
    Database& m_db;
};

} // namespace devserver
