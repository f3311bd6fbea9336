#pragma once

#include "devserver/store/Database.h"

#include <memory>
#include <string>

namespace devserver {

// The data folder: the metadata database and the contents, each content a
// file named by a random id under "blobs/" (never by the client's path), and
// uploads in progress under "partial/". Created with mode 0700.
class DataStore {
public:
    explicit DataStore(const std::string& folder);

    Database& db() { return *m_db; }
    const std::string& folder() const { return m_folder; }
    std::string blobPath(const std::string& id) const;
    std::string partialPath(const std::string& id) const;
    static std::string newId();

    // Removes content files that no version or upload refers to: what an
    // interrupted commit can leave behind.
    void removeOrphanFiles();

private:
    void createSchema();

    std::string m_folder;
    std::unique_ptr<Database> m_db;
};

} // namespace devserver
