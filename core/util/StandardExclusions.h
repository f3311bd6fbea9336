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

// Entries inside the home folder: the backup service's table, and the longer
// one the application stores for a new backup of the home folder (with its
// repeated names, as the application has always written them).
extern const QStringList kHomeEntries;
extern const QStringList kApplicationHomeEntries;
// Entry inside a backup set that is a Documents folder.
extern const QString kDocumentsEntry;

// The paths to exclude for the backup set with backup path `backupPath` and
// local path `localPath`, in the order they are to be applied:
// "Microsoft User Data" inside a set that is a Documents folder; the home
// entries when the set is the home folder or one of its ancestors (never
// "/"); the library equivalents under the same rule, each excluded whole: they
// are where this desktop keeps what the named library folders hold elsewhere
// (caches, logs, preferences, saved state, application data).
QStringList standardExclusions(const QString& backupPath, const QString& localPath, const Folders& folders,
                               const QStringList& homeEntries = kHomeEntries);

} // namespace standardexclusions
