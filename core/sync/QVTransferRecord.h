#pragma once

#include "core/util/FileStamp.h"

#include <QString>

#include <optional>

// What the engine stored of a local file at its last transfer: the time
// (seconds since 1970, as both sides had it), the digest of its contents
// then (hex SHA-1; empty when unknown) and the stamp the file had while that
// digest was taken (none when unknown).
struct QVTransferRecord {
    QString path;
    double mtime = 0;
    QString digest;
    std::optional<FileStamp> stamp;
};
