/*
 * Works out which paths a backup set leaves out, from the set's backup and local paths, the user's
 * folders and a table of names. Three independent rules append their results in a fixed order, and
 * repeated paths are kept. The Documents entry is built on the backup path, while the home entries
 * and library folders are local paths, so the two kinds must not be mixed up.
 */
#include "core/util/StandardExclusions.h"

#include "platform/paths/PathContainment.h"
#include "platform/paths/Paths.h"

#include <QDir>

namespace standardexclusions {

const QStringList kHomeEntries{
    QStringLiteral(".DownloadManager"), QStringLiteral(".RubyMine80"), QStringLiteral(".TemporaryItems"),
    QStringLiteral(".Xauthority"),      QStringLiteral(".Xcode"),      QStringLiteral(".adobe"),
    QStringLiteral(".atom"),            QStringLiteral(".bundler"),    QStringLiteral(".cache"),
    QStringLiteral(".config"),          QStringLiteral(".cpan"),       QStringLiteral(".cpanm"),
    QStringLiteral(".cups"),            QStringLiteral(".dropbox"),    QStringLiteral(".gem"),
    QStringLiteral(".gitconfig"),       QStringLiteral(".gitkraken"),  QStringLiteral(".npm"),
    QStringLiteral(".rvm"),             QStringLiteral(".webex"),      QStringLiteral(".wireshark"),
};

// ".RubyMine80" and ".webex" stand here twice, so passing this table puts two equal paths for each
// into the result.
const QStringList kApplicationHomeEntries{
    QStringLiteral(".RubyMine80"),       QStringLiteral(".TemporaryItems"),   QStringLiteral(".Xauthority"),
    QStringLiteral(".Xcode"),            QStringLiteral(".adobe"),            QStringLiteral(".atom"),
    QStringLiteral(".bundler"),          QStringLiteral(".cache"),            QStringLiteral(".config"),
    QStringLiteral(".cpan"),             QStringLiteral(".cpanm"),            QStringLiteral(".cups"),
    QStringLiteral(".dropbox"),          QStringLiteral(".gem"),              QStringLiteral(".gitconfig"),
    QStringLiteral(".gitkraken"),        QStringLiteral(".npm"),              QStringLiteral(".rvm"),
    QStringLiteral(".webex"),            QStringLiteral(".wireshark"),        QStringLiteral(".wireshark-etc"),
    QStringLiteral(".DownloadManager"),  QStringLiteral(".RubyMine80"),       QStringLiteral(".bundle"),
    QStringLiteral(".cocoapods"),        QStringLiteral(".docker"),           QStringLiteral(".electron-cash"),
    QStringLiteral(".electrum"),         QStringLiteral(".gnupg"),            QStringLiteral(".itmstransporter"),
    QStringLiteral(".jenv"),             QStringLiteral(".lldb"),             QStringLiteral(".mailcap"),
    QStringLiteral(".node-gyp"),         QStringLiteral(".oracle_jre_usage"), QStringLiteral(".webex"),
    QStringLiteral(".zoomus"),
};

// Applied only when the cleaned local path equals one of the Documents locations; a folder above
// or below them does not get it.
const QString kDocumentsEntry = QStringLiteral("Microsoft User Data");

namespace {

const QString kRoot = QStringLiteral("/");

QString appendComponent(const QString& folder, const QString& name)
{
    // Keeps the root from gaining a second slash: "/" and "a" give "/a".
    return folder.endsWith(u'/') ? folder + name : folder + u'/' + name;
}

// True when `localPath` is `folder` or one of its ancestors other than "/".
bool isFolderOrAncestor(const QString& localPath, const QString& folder)
{
    // A set of the whole root therefore gets neither home entries nor library folders, and a
    // folder with no known path never matches.
    if (localPath.isEmpty() || localPath == kRoot || folder.isEmpty())
        return false;
    // The arguments are turned round on purpose: the question is whether the folder lies inside
    // the set. With the folder "/home/u", the set "/home" qualifies and the set "/home/u/Music"
    // does not.
    return platform::paths::isAtOrBelow(folder, localPath);
}

} // namespace

// The folders are looked up anew on each call and nothing is cached. The order of
// libraryEquivalents is also the order of their exclusions.
Folders Folders::ofThisUser()
{
    Folders folders;
    folders.home = platform::paths::home();
    folders.documents = platform::paths::documentsLocations();
    folders.libraryEquivalents = {platform::paths::applicationSupport(), platform::paths::caches(), platform::paths::state()};
    return folders;
}

QStringList standardExclusions(const QString& backupPath, const QString& localPath, const Folders& folders,
                               const QStringList& homeEntries)
{
    QStringList exclusions;
    if (!localPath.isEmpty() && folders.documents.contains(QDir::cleanPath(localPath)))
        exclusions << appendComponent(backupPath, kDocumentsEntry);
    if (isFolderOrAncestor(localPath, folders.home)) {
        // The entries hang on the home folder, not on the set's own path: a set of "/home" gets
        // "/home/u/.cache", not "/home/.cache".
        for (const QString& entry : homeEntries)
            exclusions << appendComponent(folders.home, entry);
    }
    // Each folder is tested by itself, so a set below home can still get one: "/home/u/.local"
    // gets "/home/u/.local/share" if that is in the list, but no home entries.
    for (const QString& library : folders.libraryEquivalents) {
        if (isFolderOrAncestor(localPath, library))
            exclusions << library;
    }
    return exclusions;
}

} // namespace standardexclusions
