#pragma once

#include "core/snapshot/DirSnapshotChangeList.h"

#include <QString>
#include <QVariantMap>

#include <cstdint>

// The differences a hash comparison of two snapshots finds, kept compact: a
// pass over a million changed files holds a million items, so each is a
// packed path, a size and a type rather than a dictionary. toMap() gives the
// dictionary form (lists of item descriptions under the comparison keys).
class DirSnapshotChanges {
public:
    using Item = DirSnapshotChangeList::Item;

    DirSnapshotChangeList added;
    DirSnapshotChangeList modified;
    DirSnapshotChangeList deleted;

    // The file type of a node type (NSFileTypeDirectory, ...).
    static QString fileTypeName(uint8_t type);

    bool isEmpty() const { return added.empty() && modified.empty() && deleted.empty(); }
    QVariantMap toMap() const;
};
