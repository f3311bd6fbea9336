#pragma once

#include <QString>
#include <QVariantMap>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

// One kind of difference of a hash comparison (the added, the modified or the
// deleted items), packed: a pass over a million changed files holds a million
// of these, so the paths share one UTF-8 buffer and each item adds only its
// place in it, its size and its type (about 16 bytes besides the path) rather
// than a string object and an allocation of its own. An item is read back as
// an Item value. Not synchronised.
class DirSnapshotChangeList {
public:
    struct Item {
        QString path;      // relative to the compared folder, beginning with "/"
        qint64 size = 0;
        uint8_t type = 0;  // a DSNodeType
        QString fileType() const;
        QVariantMap description() const;
    };

    // Room for `count` more items whose paths take `pathBytes` bytes of UTF-8.
    void reserve(std::size_t count, std::size_t pathBytes);
    void append(std::string_view path, qint64 size, uint8_t type);
    void append(const QString& path, qint64 size, uint8_t type);
    // The other list's items after this list's, in their order.
    void append(const DirSnapshotChangeList& other);

    std::size_t size() const { return m_entries.size(); }
    bool empty() const { return m_entries.empty(); }
    Item at(std::size_t index) const;
    QString pathAt(std::size_t index) const;
    // The sum of the items' sizes.
    quint64 totalSize() const;
    // The first item whose path is `path`, or size() when there is none.
    std::size_t indexOf(const QString& path) const;
    // Keeps the items the predicate does not match, in their order.
    void removeIf(const std::function<bool(const Item&)>& matches);
    // Empties the list and gives its memory back.
    void clear();

private:
    // Where the item's path ends in m_paths (it begins where the previous
    // one ends) and its type, in one word.
    struct Entry {
        qint64 size;
        uint64_t pathEnd : 56;
        uint64_t type : 8;
    };

    std::string_view pathBytesAt(std::size_t index) const;

    std::vector<Entry> m_entries;
    std::string m_paths;
};
