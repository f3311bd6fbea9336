#pragma once

#include "devserver/store/Database.h"

#include <memory>
#include <mutex>
#include <string>

namespace devserver {

// The data folder: the metadata database and the contents, each content a
// file named by a random id under "blobs/" (never by the client's path), and
// uploads in progress under "partial/". Created with mode 0700. The server
// serialises its use of the database under mutex(); content files are read
// and written outside it.
class DataStore {
public:
    explicit DataStore(const std::string& folder);

    Database& db() { return *m_db; }
    std::mutex& mutex() { return m_mutex; }
    const std::string& folder() const { return m_folder; }
    std::string blobPath(const std::string& id) const;
    std::string partialPath(const std::string& id) const;
    static std::string newId();

    // Removes content files that no version or upload refers to: what an
    // interrupted commit can leave behind.
    void removeOrphanFiles();

private:
    void createSchema();
    void addColumnIfMissing(const char* table, const char* column, const char* declaration);

    std::string m_folder;
    std::unique_ptr<Database> m_db;
    std::mutex m_mutex;
};

} // namespace devserver
