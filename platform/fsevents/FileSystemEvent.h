#pragma once

#include <QFlags>
#include <QList>
#include <QMetaType>
#include <QString>

namespace platform {

// One change below a watched folder, as the sync engine consumes it.
//
// The flags keep the vocabulary of the event streams the engine was written
// against: what happened to the item (created, removed, renamed, modified,
// attributes changed), what kind of item it is, and the stream-level notices
// (must rescan a subtree, the watched root changed) that carry no item change.
// A rename whose two halves were both seen inside the watched trees arrives as
// ONE event: `oldPath` is where the item was, `path` where it is now.
struct FileSystemEvent {
    enum Flag : unsigned {
        NoFlags = 0,
        // Stream notices: `path` names the folder concerned, no item changed.
        MustScanSubDirs = 0x00000001, // changes below `path` may have been missed
        RootChanged = 0x00000020,     // the watched root went away or came back
        // Item changes.
        Created = 0x00000100,
        Removed = 0x00000200,
        AttributeChanged = 0x00000400,
        Renamed = 0x00000800,
        Modified = 0x00001000,
        // Kind of item (read when the event was decoded; a removed item that
        // was not a folder is reported as a file, its kind being gone with it).
        IsFile = 0x00010000,
        IsDirectory = 0x00020000,
        IsSymlink = 0x00040000,
    };
    Q_DECLARE_FLAGS(Flags, Flag)

    QString path;
    QString oldPath; // set for a paired rename only
    Flags flags;

    bool has(Flag flag) const { return flags.testFlag(flag); }
    // A stream notice rather than a change of one item.
    bool isNotice() const { return flags & (MustScanSubDirs | RootChanged); }
    // "Created|IsFile /a/b" (or "Renamed|IsFile /a/b -> /a/c"), for logs and test output.
    QString describe() const;
    bool operator==(const FileSystemEvent& other) const = default;
};

Q_DECLARE_OPERATORS_FOR_FLAGS(FileSystemEvent::Flags)

using FileSystemEventBatch = QList<FileSystemEvent>;

} // namespace platform

Q_DECLARE_METATYPE(platform::FileSystemEvent)
