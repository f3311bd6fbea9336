#pragma once

#include <QString>
#include <QStringList>

// Measures how much a folder holds on disk, for the status of a backup pass and for cache sizes.
class REDezuVarad {
public:
    // Total bytes of the regular files below the folder, recursively; links add nothing, and a
    // file or folder that cannot be opened adds nothing. Entries whose path (folder + "/" + name)
    // equals one of the exclusions are skipped. When `childNum` is given, every listed entry of
    // every kind is added to it.
    static quint64 directorySize(const QString& folder, quint64* childNum, const QStringList& exclusions);
};
