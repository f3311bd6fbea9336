// Path helpers, lists and the node tree primitives.
#include "SnapshotTestSupport.h"

#include "platform/log/Log.h"

#include <QStringList>

using namespace snapshot_test;

namespace {

// A plain prefix comparison would put "/a/bc" below "/a/b"; the second and third rows guard
// against that. A slash at the end of the parent must not change the answer.
TEST(PathsTest, ContainmentComparesWholeComponents)
{
    struct Case {
        const char* parent;
        const char* child;
        // Differs from atOrBelow in just one row, the one where both paths are equal.
        int strictlyBelow;  // isChildOfPath
        int atOrBelow;      // _isChildOfPath
        // Works in both directions: 0 when either path holds the other or both are equal, 1 when
        // neither does, and -1 when the paths are relative and can't be judged.
        int unrelated;      // isPathUnrelated
    } const cases[] = {
        {"/a/b", "/a/b/c", 1, 1, 0},
        {"/a/b", "/a/bc", 0, 0, 1},
        {"/a/b", "/a/bc/d", 0, 0, 1},
        {"/a/b", "/a/b", 0, 1, 0},
        {"/a/b/", "/a/b/c", 1, 1, 0},
        {"/", "/x", 1, 1, 0},
        {"/a/b/c", "/a/b", 0, 0, 0},
        {"a/b", "a/b/c", 0, 0, -1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(isChildOfPath(c.parent, c.child), c.strictlyBelow) << c.parent << " " << c.child;
        EXPECT_EQ(_isChildOfPath(c.parent, c.child), c.atOrBelow) << c.parent << " " << c.child;
        EXPECT_EQ(isPathUnrelated(c.parent, c.child), c.unrelated) << c.parent << " " << c.child;
    }
    // One slash at the end is ignored, but a doubled slash inside is not folded, and relative
    // paths are not equal even when their text is identical.
    EXPECT_EQ(isEqualToPath("/a/b/", "/a/b"), 1);
    EXPECT_EQ(isEqualToPath("/a//b", "/a/b"), 0);
    EXPECT_EQ(isEqualToPath("a/b", "a/b"), 0);
}

TEST(PathsTest, ComponentsAndJoining)
{
    // The engine's lines go through the logging layer, so a redirected log gets them.
    static QStringList logged;
    // The lambda captures nothing and can still reach the list because the list is static.
    platform::log::setSink([](const QString& line) { logged << line; });
    EXPECT_EQ(pathComponentsList("a/b"), nullptr);
    // Taking the sink away right after the call keeps lines logged later out of the list compared
    // below.
    platform::log::setSink(nullptr);
    EXPECT_EQ(logged, QStringList{"Cannot look for path components on a non-absolute path."});

    DSListPtr components(pathComponentsList("/a//b/"));
    // Fatal on purpose: the next check indexes into values and must not run on a shorter list.
    ASSERT_EQ(DSListGetCount(components.get()), 3u);
    EXPECT_STREQ(static_cast<const char*>(components->values[1]), "");
    // The doubled slash survives as an empty component, "a", "", "b", and comes back when joined.
    // The slash at the end adds no component, so it is lost.
    EXPECT_EQ(pathFromPathComponentsList(components.get()), "/a//b");
    DSListPtr none(pathComponentsList("/"));
    EXPECT_EQ(DSListGetCount(none.get()), 0u);
    // The root has no components, and an empty list gives no path at all rather than "/". Callers
    // that split and rejoin must handle the root themselves.
    EXPECT_EQ(pathFromPathComponentsList(none.get()), std::nullopt);
    // Exactly one slash ends up between base and component, whether or not the base already ends
    // in one. A relative base gives no path.
    EXPECT_EQ(pathByAppendingPathComponent("/", "x"), "/x");
    EXPECT_EQ(pathByAppendingPathComponent("/a/", "x"), "/a/x");
    EXPECT_EQ(pathByAppendingPathComponent("a", "x"), std::nullopt);
    EXPECT_EQ(pathComponents("/a/b"), 2u);
    // Zero is also the answer for a relative path, so the count alone doesn't tell it from a path
    // without components.
    EXPECT_EQ(pathComponents("a/b"), 0u);
}

TEST(PathsTest, SafeItemPathsFromFilesAndServers)
{
    // Components are judged whole: "..x" is an ordinary name, ".." is not. The last entry passes
    // its length, 4, because a string built from the bare literal would end at the NUL byte and
    // test "/a" instead.
    const std::pair<std::string, bool> cases[] = {
        {"/a/b", true},      {"/a|b/c d", true},   {"/..x/y", true},     {"/a/../b", false},
        {"/..", false},      {"/a/./b", false},    {"/a//b", false},     {"/a/", false},
        {"a/b", false},      {"/", false},         {"", false},          {std::string("/a\0b", 4), false},
    };
    for (const auto& [path, safe] : cases)
        EXPECT_EQ(DSIsSafeItemPath(path), safe) << path;
}

TEST(PathsTest, FullPathsUnderABase)
{
    DSNodePtr root = tree({file("/a/b", 1, 1)});
    const DSNode* b = DSNodeFindWithFullPath("/a/b", root.get());
    EXPECT_EQ(DSNodeCreateStringWithFullPath(root.get()), "/");
    // The root under a base keeps a slash at the end, and a base that already has one doesn't get
    // a second.
    EXPECT_EQ(DSNodeCreateStringWithFullPathAndBasePath(root.get(), "/x"), "/x/");
    EXPECT_EQ(DSNodeCreateStringWithFullPathAndBasePath(root.get(), "/x/"), "/x/");
    EXPECT_EQ(DSNodeCreateStringWithFullPathAndBasePath(b, "/x"), "/x/a/b");
    EXPECT_EQ(DSNodeCreateStringWithFullPath(b), "/a/b");
    EXPECT_EQ(DSNodeGetDepth(b), 2u);
}

TEST(PathsTest, FindAndCreateByPath)
{
    DSNodePtr root = tree({});
    // The third argument asks for missing nodes to be created. The kind in the fourth goes to the
    // last component only; "/a" on the way there becomes a directory.
    DSNode* c = _find("/a/b/c", root.get(), true, DSNodeTypeSymlink);
    ASSERT_TRUE(c);
    EXPECT_EQ(c->type, DSNodeTypeSymlink);
    EXPECT_EQ(DSNodeFindWithFullPath("/a", root.get())->type, DSNodeTypeDirectory);
    EXPECT_EQ(DSNodeFindWithFullPath("/a/", root.get()), DSNodeFindWithFullPath("/a", root.get()));
    // The root can't be found by its own path, so callers must treat "/" separately from a missing
    // node.
    EXPECT_EQ(DSNodeFindWithFullPath("/", root.get()), nullptr);
    EXPECT_EQ(DSNodeFindWithFullPath("a", root.get()), nullptr);
    // An existing node keeps its kind.
    EXPECT_EQ(_find("/a/b/c", root.get(), true, DSNodeTypeFile), c);
    // Asking for a file at an existing symlink returned the same node above; this makes sure the
    // request didn't turn it into a file on the way.
    EXPECT_EQ(c->type, DSNodeTypeSymlink);
}

TEST(PathsTest, LookupFindsTheFirstOfEqualNamesWhateverTheOrder)
{
    // Appended out of order, so the list is no longer known to be sorted.
    DSNodePtr root = tree({});
    // Adding "z" before "a" breaks the name order, so a lookup that relied on sorted children
    // would miss items here.
    DSNode* z = DSNodeCreateWithParent(root.get(), "z", 1, 0, 0, DSNodeTypeFile);
    DSNode* firstA = DSNodeCreateWithParent(root.get(), "a", 2, 0, 0, DSNodeTypeFile);
    // Equal names are accepted side by side. The sizes, 2 and 3, tell the two nodes apart below.
    DSNodeCreateWithParent(root.get(), "a", 3, 0, 0, DSNodeTypeFile);
    EXPECT_EQ(root->findChild("a"), firstA);
    EXPECT_EQ(root->findChild("z"), z);
    EXPECT_EQ(root->findChild("m"), nullptr);
    // Destroying a node also takes it out of its parent's children, so the second "a" becomes the
    // one found and two children remain. firstA dangles from here on.
    DSNodeDestroy(firstA);
    EXPECT_EQ(root->findChild("a")->size, 3);
    EXPECT_EQ(root->children().size(), 2u);
}

TEST(PathsTest, CopyIsDeepAndRenamesKeepNames)
{
    DSNodePtr root = tree({file("/d/x", 4, 9), dir("/d/e")});
    DSNodePtr copy = DSNodeCopy(root.get());
    EXPECT_EQ(describe(copy.get()), describe(root.get()));
    // The new name is far longer than the old one, so it can't fit in room sized for "x". Only the
    // copy is renamed; finding "/d/x" in the original afterwards shows that the two trees share no
    // nodes.
    DSNodeFindWithFullPath("/d/x", copy.get())->setName("a much longer name than before");
    DSNodeFindWithFullPath("/d/e", copy.get())->setName("f");
    EXPECT_TRUE(DSNodeFindWithFullPath("/d/a much longer name than before", copy.get()));
    EXPECT_TRUE(DSNodeFindWithFullPath("/d/f", copy.get()));
    EXPECT_TRUE(DSNodeFindWithFullPath("/d/x", root.get()));
    EXPECT_EQ(DSNodeTotalSize(root.get()), 4);
}

int compareStrings(const void* a, const void* b, void*)
{
    // strcmp can't take null, so DSListSort has to place null entries without handing them to this
    // function.
    return std::strcmp(static_cast<const char*>(a), static_cast<const char*>(b));
}

void* copyString(void* value)
{
    // strdup allocates with malloc, which is why freeString releases with std::free and not
    // delete.
    return strdup(static_cast<const char*>(value));
}

void freeString(void* value)
{
    std::free(value);
}

TEST(PathsTest, ListCopySortAndRemove)
{
    DSListPtr list(DSListCreate());
    DSListSetFreeCallback(list.get(), freeString);
    list->copyCallback = copyString;
    for (const char* text : {"c", "a", "b"})
        DSListAppendValue(list.get(), strdup(text));

    DSListPtr copy(DSListCopy(list.get()));
    ASSERT_EQ(DSListGetCount(copy.get()), 3u);
    // The copy duplicates the strings through copyCallback but doesn't take over the free
    // callback. Without the call below that sets it, the three duplicated strings would leak.
    EXPECT_EQ(copy->freeCallback, nullptr);
    EXPECT_NE(copy->values[0], list->values[0]);
    DSListSetFreeCallback(copy.get(), freeString);

    DSListAppendValue(list.get(), nullptr);
    DSListSort(list.get(), compareStrings, nullptr);
    std::string order;
    DSListIterator* iterator = DSListIteratorCreate(list.get());
    // Null is a legal value in the list, so the loop must ask HasNext; stopping at the first null
    // would confuse a value with the end.
    while (DSListIteratorHasNext(iterator)) {
        const void* value = DSListIteratorNext(iterator);
        order += value ? static_cast<const char*>(value) : "-";
    }
    DSListIteratorDestroy(iterator);
    EXPECT_EQ(order, "abc-");  // null sorts last

    // After the sort, index 1 holds "b".
    void* b = list->values[1];
    DSListRemoveValue(list.get(), b);
    // Removing a value doesn't free it, even with a free callback set; ownership goes back to the
    // caller.
    std::free(b);
    int notInList = 0;
    // Values are matched by address. An address that isn't in the list changes nothing, which
    // leaves "a", "c" and the null: 3.
    DSListRemoveValue(list.get(), &notInList);
    EXPECT_EQ(DSListGetCount(list.get()), 3u);
}

} // namespace
