/*
 * Keeps the paths end to end in one UTF-8 buffer, beside a vector of entries holding each item's
 * size, type and the offset where its path ends. Appending extends both, and reading takes the
 * previous entry's end as the start, so the entries must stay in the order of their paths. QString
 * paths become UTF-8 on the way in and are decoded again for each item read.
 */
#include "core/snapshot/DirSnapshotChangeList.h"

#include "core/snapshot/DSNode.h"
#include "core/snapshot/DirSnapshot.h"

#include <cstring>

QString DirSnapshotChangeList::Item::fileType() const
{
    return DirSnapshotChanges::fileTypeName(type);
}

QVariantMap DirSnapshotChangeList::Item::description() const
{
    return {{NSFileType, fileType()}, {NSFileSize, size}, {DirSnapshotNodePathKey, path}};
}

void DirSnapshotChangeList::reserve(std::size_t count, std::size_t pathBytes)
{
    m_entries.reserve(m_entries.size() + count);
    m_paths.reserve(m_paths.size() + pathBytes);
}

void DirSnapshotChangeList::append(std::string_view path, qint64 size, uint8_t type)
{
    // The path goes in first because the entry records the buffer's length after it: "/a" and then
    // "/bc" give the ends 2 and 5.
    m_paths.append(path);
    m_entries.push_back({size, m_paths.size(), type});
}

void DirSnapshotChangeList::append(const QString& path, qint64 size, uint8_t type)
{
    const QByteArray bytes = path.toUtf8();
    append(std::string_view(bytes.constData(), std::size_t(bytes.size())), size, type);
}

void DirSnapshotChangeList::append(const DirSnapshotChangeList& other)
{
    if (other.empty())
        return;
    // Makes room once for the whole list, so the appends below don't reallocate.
    reserve(other.size(), other.m_paths.size());
    for (std::size_t index = 0; index < other.size(); ++index)
        append(other.pathBytesAt(index), other.m_entries[index].size, uint8_t(other.m_entries[index].type));
}

std::string_view DirSnapshotChangeList::pathBytesAt(std::size_t index) const
{
    // With the ends 2 and 5, item 1 starts at 2 and is 3 bytes long. The view holds only until the
    // buffer changes, and the index must be below size().
    const std::size_t begin = index == 0 ? 0 : m_entries[index - 1].pathEnd;
    return std::string_view(m_paths).substr(begin, m_entries[index].pathEnd - begin);
}

QString DirSnapshotChangeList::pathAt(std::size_t index) const
{
    const std::string_view bytes = pathBytesAt(index);
    return QString::fromUtf8(bytes.data(), qsizetype(bytes.size()));
}

DirSnapshotChangeList::Item DirSnapshotChangeList::at(std::size_t index) const
{
    return {pathAt(index), m_entries[index].size, uint8_t(m_entries[index].type)};
}

quint64 DirSnapshotChangeList::totalSize() const
{
    quint64 total = 0;
    for (const Entry& entry : m_entries)
        total += quint64(entry.size);
    return total;
}

std::size_t DirSnapshotChangeList::indexOf(const QString& path) const
{
    // Encoding the wanted path once lets the scan compare bytes without building a QString per
    // item.
    const QByteArray wanted = path.toUtf8();
    const std::string_view bytes(wanted.constData(), std::size_t(wanted.size()));
    for (std::size_t index = 0; index < size(); ++index) {
        if (pathBytesAt(index) == bytes)
            return index;
    }
    return size();
}

void DirSnapshotChangeList::removeIf(const std::function<bool(const Item&)>& matches)
{
    // Compacts in place: a kept path moves towards the front only, never
    // over a path still to be read.
    std::size_t kept = 0;
    std::size_t keptEnd = 0;
    std::size_t readBegin = 0;
    for (const Entry entry : m_entries) {
        // The old end is carried in readBegin because pathBytesAt would read the previous slot,
        // which may already be rewritten.
        const std::string_view path = std::string_view(m_paths).substr(readBegin, entry.pathEnd - readBegin);
        readBegin = entry.pathEnd;
        if (matches({QString::fromUtf8(path.data(), qsizetype(path.size())), entry.size, uint8_t(entry.type)}))
            continue;
        // The ranges can overlap, hence memmove: dropping "/a" before "/bc" copies bytes 2 to 4
        // onto 0 to 2, and the kept entry's end becomes 3.
        std::memmove(m_paths.data() + keptEnd, path.data(), path.size());
        keptEnd += path.size();
        m_entries[kept++] = {entry.size, keptEnd, entry.type};
    }
    m_entries.resize(kept);
    m_paths.resize(keptEnd);
}

void DirSnapshotChangeList::clear()
{
    m_entries = {};
    m_paths = {};
}
