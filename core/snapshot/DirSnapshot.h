#pragma once

#include "core/snapshot/DSNode.h"
#include "core/snapshot/DirSnapshotChanges.h"
#include "core/snapshot/FileAttributeKeys.h"

#include <QList>
#include <QMetaType>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <optional>

struct DSWalkCallbackContext;

// Called with the full path of every item a walk is about to record; answering true ends the
// listing of the folder being walked.
using DirSnapshotProgressBlock = std::function<bool(const QString& path)>;
Q_DECLARE_METATYPE(DirSnapshotProgressBlock)

// Options of a walk (DirSnapshot(path, options)).
inline const QString DirSnapshotInitializationExcludingPatternsKey =
    QStringLiteral("DirSnapshotInitializationExcludingPatternsKey");  // QStringList, carried only
inline const QString DirSnapshotInitializationIncludingPatternsKey =
    QStringLiteral("DirSnapshotInitializationIncludingPatternsKey");  // QStringList, carried only
inline const QString DirSnapshotInitializationNoRecursive =
    QStringLiteral("DirSnapshotInitializationNoRecursive");  // bool: only the folder's direct content
inline const QString DirSnapshotInitializationProgressBlockKey =
    QStringLiteral("DirSnapshotInitializationProgressBlockKey");  // DirSnapshotProgressBlock
inline const QString DirSnapshotInitializationUseSHA1Key = QStringLiteral("DirSnapshotInitializationUseSHA1Key");

// Keys of comparison results and item descriptions.
inline const QString DirSnapshotAddedPathsKey = QStringLiteral("DirSnapshotAddedPathsKey");
inline const QString DirSnapshotModifiedPathsKey = QStringLiteral("DirSnapshotModifiedPathsKey");
inline const QString DirSnapshotDeletedPathsKey = QStringLiteral("DirSnapshotDeletedPathsKey");
inline const QString DirSnapshotUnchangedPathsKey = QStringLiteral("DirSnapshotUnchangedPathsKey");
inline const QString DirSnapshotNodePathKey = QStringLiteral("DirSnapshotNodePathKey");
inline const QString DirSnapshotNodeAdditionalPathKey = QStringLiteral("DirSnapshotNodeAdditionalPathKey");

// The picture of one directory tree that the sync engine and the services work with: a local
// folder walked from disk, or the remote file space loaded from a snapshot file and kept current
// by the server's change lists. It answers attribute and listing queries in the file-attribute
// vocabulary (FileAttributeKeys.h), is edited item by item, is saved in the text or SQLite form,
// and is compared with another snapshot.
//
// Item paths are relative to the snapshot's folder and begin with "/" ("/" is the root); dates
// are whole seconds. A query on a snapshot without a tree answers nothing. Copying deep-copies
// the tree. Not synchronised: one thread at a time (the engine's snapshot queues).
class DirSnapshot {
public:
    // An empty snapshot: no tree.
    DirSnapshot();
    // Walks the folder. A missing or unreadable folder gives an empty tree (loaded() is true).
    explicit DirSnapshot(const QString& path);
    DirSnapshot(const QString& path, const QStringList& excludingPatterns);
    DirSnapshot(const QString& path, const QStringList& excludingPatterns, bool usingSHA1);
    DirSnapshot(const QString& path, const QVariantMap& options);
    // Loads a snapshot file of the type ("backup" and "sync": text file or else path + ".db");
    // loaded() tells whether a tree was read.
    static DirSnapshot initWithContentsOfFileForDirectory(const QString& file, const QString& directory,
                                                          const QString& type);
    static DirSnapshot initWithContentsOfFileUsesSHA1(const QString& file, bool usesSHA1);
    static DirSnapshot directorySnapshotWithDirectoryPath(const QString& path);
    static DirSnapshot directorySnapshotWithDirectoryPathExcludingPatterns(const QString& path,
                                                                           const QStringList& patterns);
    static DirSnapshot directorySnapshotWithContentsOfFile(const QString& file, const QString& directory,
                                                           const QString& type);

    DirSnapshot(const DirSnapshot& other);
    DirSnapshot& operator=(const DirSnapshot& other);
    DirSnapshot(DirSnapshot&& other) noexcept;
    DirSnapshot& operator=(DirSnapshot&& other) noexcept;
    ~DirSnapshot();

    // Applies a server change list in order ("delete", "rename", "move", "add", "update",
    // "mkdir", "add_version"). False at the first entry of another type or a malformed entry
    // (the entries before it stay applied), and at a move of which the snapshot knows neither
    // end (outside the trash): the snapshot is out of step with the server (a change made
    // here went in ahead of the other computer's that came before it) and wants reloading.
    // The second argument has no effect.
    bool updateWithArray(const QVariantList& changes, const QVariant& hashRootAfterPatch = {});

    // Time-stamp comparison with this snapshot as the new tree: lists of paths under the added,
    // modified, deleted and unchanged keys, empty lists left out.
    QVariantMap compareWithSnapshot(const DirSnapshot* other) const;
    QVariantMap compareWithSnapshotUseSHA1(const DirSnapshot* other, bool useSHA1) const;
    // Hash comparison of a sub-folder of each snapshot (absolute paths under each snapshot's path).
    QVariantMap compareWithSnapshotUsingHashesNodeInOriginal(DirSnapshot* other, const QString& nodeInOriginal,
                                                             const QString& nodeInCfr, bool ignoreDeleted,
                                                             const QStringList& exclusions);
    // Hash comparison of the whole snapshots; empty when other is null.
    QVariantMap compareWithSnapshotUsingHashesIgnoreDeleted(DirSnapshot* other, bool ignoreDeleted,
                                                            const QStringList& exclusions);
    // The same in the compact form (what a pass over many files plans from).
    DirSnapshotChanges changesUsingHashes(DirSnapshot* other, bool ignoreDeleted, const QStringList& exclusions);
    // The diff the sync operation plans from: items of `first` missing from or differing in
    // `other` (added, modified) and, unless ignored, items of `other` missing from `first` that are
    // also absent from the disk under the base path (deleted). Each item: NSFileType, NSFileSize
    // and DirSnapshotNodePathKey. Empty when nothing differs.
    static QVariantMap compareWithSnapshotUsingHashesWith(DSNode* first, DSNode* other, bool ignoreDeleted,
                                                          const QStringList& exclusions, const QString& basePath);
    static DirSnapshotChanges changesUsingHashesWith(DSNode* first, DSNode* other, bool ignoreDeleted,
                                                     const QStringList& exclusions, const QString& basePath);
    // True when the built-in exclusion table excludes the item at the absolute path or any of its
    // ancestors.
    static bool isNodeAtFullPathExcluded(const QString& path);

    // NSFileType, NSFileModificationDate and NSFileSize of the item; empty when there is none.
    QVariantMap attributesOfItemAtPath(const QString& path) const;
    // One description per child of the folder, in child order; nothing when it is not a folder.
    std::optional<QVariantList> contentsOfDirectoryAtPath(const QString& path) const;
    // The items in a folder: a sub-folder counts 1, or its own count when recursive; hidden
    // items other than folders count only when included.
    quint64 countFilesAtPath(const QString& path, bool recursive, bool includeHidden) const;
    DSNode* nodeAtFullpath(const QString& path) const;

    // "backup" and "sync": the SQLite form at file + ".db"; other types: the text form at file.
    // False when nothing or not everything could be written.
    bool writeToFile(const QString& file, const QString& type) const;

    void addItemAtPath(const QString& path, const QVariantMap& fileInfo);
    // The same for an item this computer made on the server (an upload, a new
    // folder). One made where the tree held nothing is remembered (the latest
    // ones) as new from here: the change list may tell of it after a move of
    // its folder that the tree's item did not go along with (QVAdditionsMadeAhead).
    void addItemMadeHere(const QString& path, const QVariantMap& fileInfo);
    bool isNewItemMadeHere(const QString& path) const;
    void removeItemAtPath(const QString& path);
    // Moves the item and its subtree; an item already at the new path is replaced.
    void moveItemAtPath(const QString& oldPath, const QString& newPath);
    // The same for a move this computer made on the server, ahead of the change
    // list that tells of it. A move into the trash, or back out of it, is
    // remembered until its entry comes, which then moves nothing: the old place
    // may hold by then what came back to it (what a delete by way of the trash
    // put back, and what came after), and what came back holds already what
    // the other computer had put in it.
    void moveItemMadeHere(const QString& oldPath, const QString& newPath);
    // Whether the move into the trash was made here and its entry has not come yet.
    bool isTrashMoveMadeHere(const QString& oldPath, const QString& newPath) const;
    // Those moves (old path, new path), oldest first: a cache keeps them with the tree's rows,
    // since a change list read after a restart still brings their entries.
    using TrashMoves = QList<QPair<QString, QString>>;
    const TrashMoves& trashMovesMadeHere() const { return m_trashMovesMadeHere; }
    void setTrashMovesMadeHere(TrashMoves moves);
    // The removals and moves this computer made on the server (moveItemMadeHere
    // notes its own), in order: a listing of the server's asked for before
    // them and grafted after them must not bring back what they took away.
    // A mark counts them; a removal is noted with no new path.
    quint64 madeHereMark() const { return m_madeHereCount; }
    void noteMadeHere(const QString& oldPath, const QString& newPath = QString());
    // Whether every removal and move made here since the mark is still remembered.
    bool remembersMadeHereSince(quint64 mark) const;
    // Makes again those made here since the mark whose old place lies at or below the path.
    void replayMadeHereSince(quint64 mark, const QString& path);
    // Whether this computer made the move, among the removals and moves still remembered.
    bool isMoveMadeHere(const QString& oldPath, const QString& newPath) const;
    // Grafts the other snapshot's whole content under the path (added as a folder when missing).
    void addPartial(const DirSnapshot& other, const QString& path);
    // Replaces the subtree of a folder (absolute path inside this snapshot's folder) by a fresh walk.
    void reloadSnapshotPart(const QString& folderPath);
    // A new snapshot of a copy of the item's subtree, or nothing when there is no such item.
    std::unique_ptr<DirSnapshot> subDirsnapshotAtPath(const QString& path, bool noRecursive) const;
    void computeHash();
    // Takes the tree (unlinked from any parent it had); the previous tree is destroyed.
    void setRoot(DSNodePtr root);

    void debug() const;
    void printAll(const DSNode* node) const;

    QString path() const { return m_path; }
    void setPath(const QString& path) { m_path = path; }
    bool loaded() const { return m_loaded; }
    bool usesSHA1() const { return m_usesSHA1; }
    quint64 scanTotalFileNumber() const { return m_scanTotalFileNumber; }
    void setScanTotalFileNumber(quint64 count) { m_scanTotalFileNumber = count; }

private:
    enum class ChangeResult { Applied, UnknownType, Malformed, OutOfStep };

    void walk(const QString& path, const QVariantMap& options);
    static int helperCallback(DSWalkCallbackContext* context);
    ChangeResult applyChange(const QVariantMap& change);
    quint64 _countFilesAtPath(const DSNode* node, bool recursive, bool includeHidden) const;
    void addNode(DSNode* target, const DSNode* source);
    // Adds every folder on the way to the path as an empty folder dated now: the missing ones only,
    // or all of them (existing ones then take size 0 and the date).
    void addFolderPrefixes(const QString& folderPath, bool existingToo);

    QString m_path;
    DSNodePtr m_root;
    bool m_loaded = false;
    bool m_usesSHA1 = false;
    quint64 m_scanTotalFileNumber = 0;
    DirSnapshotProgressBlock m_block;
    // Enough for the moves into and out of the trash made here between two
    // change lists (a delete puts back each item it had not seen).
    static constexpr qsizetype kRememberedTrashMoves = 256;
    TrashMoves m_trashMovesMadeHere;
    // Enough for what the operations of one folder's pass make meanwhile.
    static constexpr qsizetype kRememberedMadeHere = 4096;
    QList<QPair<QString, QString>> m_madeHere;   // oldest first; the last is number m_madeHereCount
    quint64 m_madeHereCount = 0;
    static constexpr qsizetype kRememberedNewItems = 4096;
    QStringList m_newItemsMadeHere;              // oldest first
};
