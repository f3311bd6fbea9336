#pragma once

#include <QIcon>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

// One item of the lazily built file-system tree of the backup selection
// pickers. An item knows its path, what to show for it (name, icon, size of a
// file) and whether it lies in one of the included or excluded paths; it lists
// its children the first time they are asked for and keeps them.
//
// "Lies in" compares whole path components: the inclusion /x/Documents marks
// /x/Documents and /x/Documents/a, never /x/Documents2.
//
// A parent owns its children; `parent` is a plain back pointer. Main thread
// only (the views that show the tree live there); nothing is locked.
class NeoFileSystemItem {
public:
    using Pointer = std::shared_ptr<NeoFileSystemItem>;
    using List = std::vector<Pointer>;

    // Where the two root items are: the users' folders, and the volumes the
    // computer has (its own root file system first, then the mounted ones);
    // the volumes item is shown under the computer's name.
    struct RootFolders {
        // The user's own home, offered first; empty: not offered on its own.
        QString homeFolder;
        QString usersFolder = QStringLiteral("/home");
        QString computerName;
        QStringList volumePaths;
        // Never listed below the roots: the users' folder and the mount
        // folders, which the roots show already.
        QStringList skippedPaths;

        // This computer's: the user's home, "/home", the host name, "/" and the
        // volumes mounted in the platform's mount folders; the kernel's
        // pseudo-file systems (/dev, /proc, /sys) are never listed.
        static RootFolders ofThisComputer();
    };

    // A new item for a full path (a root has no parent), its flags computed
    // from the lists.
    static Pointer initWithRelativePath(const QString& fullPath, NeoFileSystemItem* parent,
                                        const QStringList& inclusions, const QStringList& exclusions);

    // The picker's root items: the user's home (when given), "users" and
    // "volumes", built once and kept until clearCachedRootItems().
    static List rootItems(const QStringList& inclusions, const QStringList& exclusions, const RootFolders& folders);
    static void clearCachedRootItems();

    QString fullPath() const { return m_fullPath; }
    QString displayedName() const { return m_displayedName; }
    NeoFileSystemItem* parent() const { return m_parent; }
    QIcon icon() const;
    // The size text of a regular file; empty for anything else.
    QString fileSizeFormatted() const { return m_fileSizeFormatted; }
    std::optional<std::uint64_t> fileSize() const { return m_fileSize; }
    // Whether nothing exists at the path (the item shows the caution icon).
    bool isMissing() const { return m_missing; }
    // The volumes item: its children are the computer's volumes, not a listing.
    bool isVolumesRoot() const { return m_volumesRoot; }
    bool isRoot() const { return m_root; }

    std::optional<bool> _included() const { return m_included; }
    std::optional<bool> _excluded() const { return m_excluded; }
    void setInclusions(const QStringList& inclusions);
    void setExclusions(const QStringList& exclusions);

    // The children, listed on the first call (hidden items kept in the list
    // but answered only when asked for); folders only unless includeFiles,
    // which the first call settles. Empty for an item without children.
    const List& children(bool showHidden, bool includeFiles = false);
    Pointer childAtIndex(int index, bool showHidden, bool includeFiles = false);

    // The folder test: the path (a link followed) is a folder with at least
    // one entry. Read once: views ask on every paint.
    bool loadAttributes() const;

    NeoFileSystemItem(const NeoFileSystemItem&) = delete;
    NeoFileSystemItem& operator=(const NeoFileSystemItem&) = delete;

private:
    NeoFileSystemItem() = default;

    void listChildren(bool includeFiles);
    void listVolumes();
    // The folder to read for this item: a link to "/" is read as "/".
    QString listedPath() const;
    static bool marks(const QStringList& paths, const QString& path);

    QString m_fullPath;
    QString m_displayedName;
    NeoFileSystemItem* m_parent = nullptr;
    std::optional<List> m_children;
    // The children without the hidden ones, made when first asked for.
    std::optional<List> m_visibleChildren;
    // The same empty list for every leaf.
    static const List leafNode;
    std::optional<std::uint64_t> m_fileSize;
    QString m_fileSizeFormatted;
    QStringList m_inclusions;
    QStringList m_exclusions;
    std::optional<bool> m_included;
    std::optional<bool> m_excluded;
    bool m_hidden = false;
    bool m_missing = false;
    bool m_root = false;
    bool m_volumesRoot = false;
    // Listing "/" leaves out what the roots already show.
    QStringList m_skippedPaths;
    QStringList m_volumePaths;
    mutable std::optional<QIcon> m_icon;
    mutable std::optional<bool> m_hasEntries;
};
