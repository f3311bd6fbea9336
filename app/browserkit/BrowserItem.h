#pragma once

#include <QDateTime>
#include <QString>
#include <QVariantMap>

#include <optional>

// One item of a snapshot as the browsers show it, read from the node
// dictionary a snapshot listing gives (DirSnapshotNodePathKey, NSFileType,
// NSFileSize, NSFileModificationDate). Missing or ill-typed values stay
// empty (a date at time 0 too): a node without a type is a plain file.
struct BrowserItem {
    enum class Kind { File, Folder, Link };

    QString path;
    Kind kind = Kind::File;
    std::optional<qint64> size;
    std::optional<QDateTime> modified;

    static BrowserItem fromNode(const QVariantMap& node);
    // With the path given apart (an attribute dictionary carries none).
    static BrowserItem fromAttributes(const QString& path, const QVariantMap& attributes);
    // A folder of size 0 dated now: what a freshly made folder looks like.
    static BrowserItem newFolder(const QString& path);

    QString name() const;
    bool isDirectory() const { return kind == Kind::Folder; }
    // A directory the browsers open: not a package.
    bool opensAsFolder() const;
    bool isPackage() const;
};
