#pragma once

#include <QString>

#include <optional>

// What tells one state of a file from another without reading it: the time
// of its last change of any kind (contents, time, name or rights; the kernel
// sets it, no program can put it back) and its inode (a file saved by
// writing a new one and renaming it over the old gets another). Equal stamps
// mean the same contents; different ones mean nothing about the contents.
struct FileStamp {
    qint64 changeTime = 0; // nanoseconds since 1970
    quint64 inode = 0;

    bool operator==(const FileStamp&) const = default;

    // The stamp of a regular file (a link is not followed); nothing for
    // anything else, or when the file cannot be looked at.
    static std::optional<FileStamp> of(const QString& path);
};

// A file's digest (hex SHA-1; empty when it cannot be read) and the stamp it
// had while it was read; no stamp when the file changed meanwhile, so that a
// stamp stored with a digest always describes the contents that digest is of.
// The kernel takes change times from a clock that moves in ticks of a few
// milliseconds: a file changed in the tick it was read in would keep its
// stamp, so a stamp of the current tick is not given either.
struct StampedDigest {
    QString digest;
    std::optional<FileStamp> stamp;

    static StampedDigest of(const QString& path);
};
