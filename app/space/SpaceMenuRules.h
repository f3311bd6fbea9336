#pragma once

#include <QHashFunctions>
#include <QSet>
#include <QString>
#include <QStringList>

// Which items the file-space item menu shows for a selection, as a pure
// function of what is known about it (SpaceMenuRules::Facts, gathered from
// the sync service off the window's thread). The menu applies the answer.
namespace spacemenurules {

enum class Item {
    Open,
    OpenWith,
    EmptyTrash,
    ShowInFileManager,
    Download,
    Upload,
    NewFolder,
    StartStopSync,
    ShareGroup,
    Rename,
    Delete,
    Cancel,
    Restore,
    ShowContent,
    IncludeExcludeSync,
    Separator1,
    Separator2,
    Separator3,
    Separator4,
};

inline size_t qHash(Item item, size_t seed = 0) noexcept
{
    return ::qHash(int(item), seed);
}

// The tags of the two two-way items.
inline constexpr int kTagStop = 0;
inline constexpr int kTagStart = 1;
inline constexpr int kTagExclude = 0;
inline constexpr int kTagInclude = 1;

inline const QString kStartSyncTitle = QStringLiteral("Start Sync");
inline const QString kStopSyncTitle = QStringLiteral("Stop Sync");
inline const QString kIncludeTitle = QStringLiteral("Include in Sync");
inline const QString kExcludeTitle = QStringLiteral("Exclude From Sync");

struct Facts {
    // The selection's remote paths (empty: the background of the current folder).
    QStringList paths;
    // The folder the browser shows.
    QString currentPath;
    // For "/Trash" alone: whether it holds anything.
    bool trashHasEntries = false;
    // For one ordinary path: what the service says of it.
    bool isDirectory = false;
    bool inSync = false;
    bool isSyncRoot = false;
    bool excluded = false;
    bool isBaseOfExclusion = false;
};

struct Toggle {
    int tag = -1;
    QString title;
};

struct Shape {
    QSet<Item> shown;
    // What the commands act on: the selection, or the current folder when none.
    QStringList menuForPaths;
    Toggle startStopSync;
    Toggle includeExcludeSync;
};

// A single "/" counts as the background of the root.
Shape shapeFor(const Facts& facts);

// Whether the one path is "/Trash" itself (not "/Trashcan").
bool isTrash(const QString& remotePath);
// Whether the path lies inside the trash ("/Trash/..."), so a delete is for good.
bool isInsideTrash(const QString& remotePath);
bool isBundle(const QString& remotePath);

} // namespace spacemenurules
