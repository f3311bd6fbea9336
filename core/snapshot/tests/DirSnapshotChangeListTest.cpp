// The packed change list: items read back as they went in, whatever their
// path lengths, after removals and appends.
#include "core/snapshot/DSNode.h"
#include "core/snapshot/DirSnapshotChangeList.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace {

using Item = DirSnapshotChangeList::Item;

// Paths of different lengths (an empty one, multi-byte UTF-8), so a wrong
// boundary between two paths shows in every neighbour.
const std::vector<Item> kItems = {
    {QStringLiteral("/a"), 1, DSNodeTypeFile},
    {QString(), 0, DSNodeTypeFile},
    {QStringLiteral("/Fotos/Ü\u00dfer Grüße/ファイル.txt"), 4096, DSNodeTypeFile},
    {QStringLiteral("/d"), 0, DSNodeTypeDirectory},
    {QStringLiteral("/d/link"), 7, DSNodeTypeSymlink},
    {QStringLiteral("/d/") + QString(300, u'x'), qint64(1) << 40, DSNodeTypeFile},
};

// Appending without a reserve makes the list grow as it goes, which the long last path stresses
// most.
DirSnapshotChangeList listOf(const std::vector<Item>& items)
{
    DirSnapshotChangeList list;
    for (const Item& item : items)
        list.append(item.path, item.size, item.type);
    return list;
}

// Paths are read both through at() and through pathAt(), so the two must agree on the boundaries.
// A size mismatch ends this helper but not the test that called it.
void expectItems(const DirSnapshotChangeList& list, const std::vector<Item>& expected)
{
    ASSERT_EQ(list.size(), expected.size());
    for (std::size_t index = 0; index < expected.size(); ++index) {
        SCOPED_TRACE(index);
        const Item item = list.at(index);
        EXPECT_EQ(item.path, expected[index].path);
        EXPECT_EQ(list.pathAt(index), expected[index].path);
        EXPECT_EQ(item.size, expected[index].size);
        EXPECT_EQ(item.type, expected[index].type);
    }
}

TEST(DirSnapshotChangeListTest, ItemsReadBackInOrder)
{
    const DirSnapshotChangeList list = listOf(kItems);
    expectItems(list, kItems);
    // The sizes are 1, 0, 4096, 0, 7 and 2 to the power of 40. The sum does not fit in 32 bits.
    EXPECT_EQ(list.totalSize(), (quint64(1) << 40) + 4096 + 7 + 1);

    DirSnapshotChangeList reserved;
    // The two paths have five characters together, one more than the second figure given here, so
    // a reservation must not act as a limit.
    reserved.reserve(2, 4);
    reserved.append(std::string_view("/x"), 5, DSNodeTypeFile);
    reserved.append(std::string_view("/yz"), 6, DSNodeTypeFile);
    expectItems(reserved, {{QStringLiteral("/x"), 5, DSNodeTypeFile}, {QStringLiteral("/yz"), 6, DSNodeTypeFile}});
}

// Cases name items by index, but the predicate receives an item and matches by path. That works
// because the paths in kItems are all different; a duplicate added there would be removed along
// with its twin.
TEST(DirSnapshotChangeListTest, RemovalKeepsTheOtherItemsWhole)
{
    struct Case {
        const char* name;
        std::vector<std::size_t> removed;  // indexes into kItems
    };
    const Case cases[] = {
        {"none", {}},
        {"the first", {0}},
        {"the last", {5}},
        {"the empty path", {1}},
        {"every other one", {0, 2, 4}},
        {"a run in the middle", {2, 3, 4}},
        {"all", {0, 1, 2, 3, 4, 5}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<Item> kept;
        std::vector<QString> removedPaths;
        for (std::size_t index = 0; index < kItems.size(); ++index) {
            const bool removed = std::find(c.removed.begin(), c.removed.end(), index) != c.removed.end();
            if (removed)
                removedPaths.push_back(kItems[index].path);
            else
                kept.push_back(kItems[index]);
        }
        DirSnapshotChangeList list = listOf(kItems);
        list.removeIf([&](const Item& item) {
            return std::find(removedPaths.begin(), removedPaths.end(), item.path) != removedPaths.end();
        });
        expectItems(list, kept);
        // What is left still takes appends at its end.
        list.append(QStringLiteral("/after"), 3, DSNodeTypeFile);
        kept.push_back({QStringLiteral("/after"), 3, DSNodeTypeFile});
        expectItems(list, kept);
    }
}

TEST(DirSnapshotChangeListTest, AppendedListsAndLookups)
{
    // The items are split three and three, so the paths of the second list have to be shifted
    // behind those of the first. Appending an empty list must change nothing.
    DirSnapshotChangeList list = listOf({kItems.begin(), kItems.begin() + 3});
    list.append(listOf({kItems.begin() + 3, kItems.end()}));
    list.append(DirSnapshotChangeList());
    expectItems(list, kItems);

    // "/d" is now at index 3 and again at index 6, and the lookup returns the first.
    list.append(kItems[3].path, 99, DSNodeTypeFile);
    EXPECT_EQ(list.indexOf(kItems[3].path), 3u) << "the first of two equal paths";
    EXPECT_EQ(list.indexOf(kItems[2].path), 2u);
    // Not found is reported as size(), so callers compare with that before using the index.
    EXPECT_EQ(list.indexOf(QStringLiteral("/d/lin")), list.size()) << "a prefix is not the path";
    EXPECT_EQ(list.indexOf(QStringLiteral("/missing")), list.size());

    list.clear();
    EXPECT_TRUE(list.empty());
    // The list is empty, so size() is 0 and this 0 means "not found", not the first item.
    EXPECT_EQ(list.indexOf(QStringLiteral("/a")), 0u);
}

} // namespace
