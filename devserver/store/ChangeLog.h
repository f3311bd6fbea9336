#pragma once

#include "devserver/store/Database.h"
#include "devserver/store/Item.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace devserver {

// One entry of an account's change list, as the "updates" call hands it out.
struct Change {
    std::int32_t cursor = 0;
    std::string type;
    std::string path;
    std::optional<std::string> additionalPath;
    bool directory = false;
    bool symlink = false;
    double mtime = 0;
    std::int64_t size = 0;
};

// The change list of one account. Cursors are signed 32-bit numbers that grow
// with every change; an account without changes stands at kBaseCursor.
class ChangeLog {
public:
    static constexpr std::int32_t kBaseCursor = 1;

    static constexpr const char* kAdd = "add";
    static constexpr const char* kUpdate = "update";
    static constexpr const char* kMkdir = "mkdir";
    static constexpr const char* kDelete = "delete";
    static constexpr const char* kRename = "rename";
    static constexpr const char* kMove = "move";

    ChangeLog(Database& db, std::int64_t accountId) : m_db(db), m_accountId(accountId) { }

    // Records a change of `path`; the metadata is the item's as it now stands
    // (as it stood, for a deletion).
    void record(const char* type, const std::string& path, const Item& metadata,
        const std::optional<std::string>& additionalPath = std::nullopt);
    // The changes after the cursor, oldest first, at most `limit` of them.
    std::vector<Change> since(std::int32_t cursor, int limit);
    std::int32_t current();

private:
    Database& m_db;
    std::int64_t m_accountId;
};

} // namespace devserver
