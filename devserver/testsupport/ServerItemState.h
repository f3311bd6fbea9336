#pragma once

#include <QString>

namespace devserver::testing {

// What no call of the service reports about an item (its deleted-in-backup
// mark, how many versions it keeps), read from the server's own database.
struct ServerItemState {
    bool exists = false;
    bool deletedMark = false;
    int versions = 0;

    // Reads the item at the remote path from the data folder of a running
    // devserver (read-only, beside the server). A database that cannot be
    // opened reads as no item at all.
    static ServerItemState read(const QString& dataFolder, const QString& remotePath);
};

} // namespace devserver::testing
