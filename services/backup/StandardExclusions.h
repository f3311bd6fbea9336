#pragma once

#include <QString>
#include <QStringList>

// The exclusions every new backup set gets: the user's tool and cache
// folders, which change all the time and are rebuilt by their programs.
namespace standardexclusions {

// The user's folders the exclusions are made of.
struct Folders {
    QString home;
    QStringList documents;
    // Where this desktop keeps what the user's library of application data
    // holds elsewhere: application data, caches, saved state.
    QStringList libraryEquivalents;

    // This user's folders, as the environment names them now.
    static Folders ofThisUser();
};

// Entries inside the home folder.
extern const QStringList kHomeEntries;
// Entry inside a backup set that is a Documents folder.
extern const QString kDocumentsEntry;

// The paths to exclude for the backup set with backup path `backupPath` and
// local path `localPath`, in the order they are to be applied:
// "Microsoft User Data" inside a set that is a Documents folder; the home
// entries when the set is the home folder or one of its ancestors (never
// "/"); the library equivalents under the same rule.
QStringList standardExclusions(const QString& backupPath, const QString& localPath, const Folders& folders);

} // namespace standardexclusions
