#pragma once

#include <QString>
#include <QVariantMap>

#include <cstdint>
#include <vector>

// The differences a hash comparison of two snapshots finds, kept compact: a
// pass over a million changed files holds a million of these, so each is a
// path, a size and a type rather than a dictionary. toMap() gives the
// dictionary form (lists of item descriptions under the comparison keys).
class DirSnapshotChanges {
public:
    struct Item {
        QString path;      // relative to the compared folder, beginning with "/"
        qint64 size = 0;
        uint8_t type = 0;  // a DSNodeType
        QString fileType() const;
        QVariantMap description() const;
    };

    std::vector<Item> added;
    std::vector<Item> modified;
    std::vector<Item> deleted;

    // The file type of a node type (NSFileTypeDirectory, ...).
    static QString fileTypeName(uint8_t type);

    bool isEmpty() const { return added.empty() && modified.empty() && deleted.empty(); }
    QVariantMap toMap() const;
};
