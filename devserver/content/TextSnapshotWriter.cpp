/*
 * Sorts the records with treeOrderLess and joins them into one string; records with equal paths
 * keep their given order.
 */
#include "devserver/content/TextSnapshotWriter.h"

#include "devserver/store/RemotePath.h"

#include <algorithm>

namespace devserver {

std::string TextSnapshotWriter::write(std::vector<SnapshotRecord> records)
{
    std::stable_sort(records.begin(), records.end(),
        [](const SnapshotRecord& a, const SnapshotRecord& b) { return treeOrderLess(a.path, b.path); });
    std::string text;
    for (const SnapshotRecord& record : records) {
        // For "/a" with size 5, type 2 and both times 7 the record is "2|/a5|2|7|7|"; only the
        // length tells where the path ends.
        text += std::to_string(record.path.size());
        text += '|';
        text += record.path;
        text += std::to_string(record.size) + '|' + std::to_string(record.type) + '|' + std::to_string(record.mtime)
            + '|' + std::to_string(record.atime) + '|';
    }
    return text;
}

} // namespace devserver
