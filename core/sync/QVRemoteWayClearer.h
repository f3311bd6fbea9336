#pragma once

#include "platform/error/Error.h"

#include <QString>
#include <QStringList>

class QSSServer;

// In the user information of an operation that moved items aside: their remote paths.
inline const QString kQVMovedAsideKey = QStringLiteral("moved_aside");

// An item that changed kind on this computer (a folder that became a file, a
// file that became a link, ...) meets its earlier self on the server, where a
// backup keeps it, marked as deleted; the server takes no item of another kind
// in its place and refuses the new one with a conflict. This finds what
// stands in the way of an item of one kind at a remote path (the item there,
// when it is of another kind, and any ancestor that is not a folder) and
// moves it to the server's trash, where its versions stay.
//
// Only one clearing runs at a time in a process, so two operations that meet
// the same old item (a new folder and a file inside it) never move aside
// what the other has just put there.
class QVRemoteWayClearer {
public:
    explicit QVRemoteWayClearer(QSSServer& server) : m_server(server) {}

    // Whether a refusal of the server is the conflict an item of another kind causes.
    static bool isConflict(const platform::Error& refusal);
    static bool isConflictStatus(int httpStatus);

    // Clears the way for an item of `fileType` (an NSFileType) at `remotePath`.
    // True when nothing stands in the way any more; *movedAside receives the
    // remote paths of the items moved to the trash.
    bool clearFor(const QString& remotePath, const QString& fileType, QStringList* movedAside);

private:
    // Nothing there; an item of the wanted kind; one of another kind; no answer.
    enum class Standing { Missing, Fits, InTheWay, Unknown };
    // What stands at the path, for an item of `wantedType` there (empty: a folder to hold it).
    Standing standingAt(const QString& remotePath, const QString& wantedType);
    bool moveAside(const QString& remotePath, QStringList* movedAside);

    QSSServer& m_server;
};
