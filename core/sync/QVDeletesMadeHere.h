#pragma once

#include "core/snapshot/DirSnapshotChangeList.h"

#include <QString>
#include <QVariantMap>

#include <vector>

class DSNode;
class DirSnapshot;
class QVSnapshotAccess;

// Tells, among the items a download pass would fetch because this computer
// lacks them, those deleted here since their last transfer: the engine's
// stored time says the file was in sync, and the server still has that
// version (its time is the stored one). Such a file went while nobody
// watched the folder (the service was stopped), and its delete is due on the
// server; a file the server changed meanwhile, or one this computer never
// had, still comes down.
//
// A folder goes as a whole when every file below it went here and at least
// one of them (or the folder itself) was known; a folder that also holds a
// file new or changed on the server comes down, and only the files that went
// here go on the server. Empty folders no record knows are taken for new.
class QVDeletesMadeHere {
public:
    // A delete to send: the server's item, what this computer knew of it
    // (kQVOperationOptionKnownItems) and whether its folder is still here
    // (kQVOperationOptionItemAlone: the item alone was removed).
    struct Delete {
        QString remotePath;
        QVariantMap knownItems;
        bool itemAlone = false;
    };

    // `serverPart`: the server's tree of the folder, rooted at "/".
    QVDeletesMadeHere(const DirSnapshot& serverPart, QString localRoot, QString remoteRoot, QVSnapshotAccess& records);

    // Takes the items deleted here (with everything below a folder deleted
    // here) out of `missingHere` and gives their deletes, outermost first.
    std::vector<Delete> take(DirSnapshotChangeList* missingHere);

private:
    enum class Verdict { Kept, Gone, Unknown };

    Verdict verdictOf(const DSNode& node, const QString& relative);
    bool fileWentHere(const DSNode& file, const QString& relative);
    Delete deleteOf(const QString& relative, bool folder);

    const DirSnapshot& m_serverPart;
    QString m_localRoot;
    QString m_remoteRoot;
    QVSnapshotAccess& m_records;
};
