// Paths are the server's only confinement: every component is checked, and
// folder relations compare whole components.
#include "devserver/content/TextSnapshotWriter.h"
#include "devserver/server/ApiError.h"
#include "devserver/store/RemotePath.h"

#include <gtest/gtest.h>

namespace devserver {
namespace {

TEST(RemotePath, acceptsAbsolutePathsWithPlainComponentsOnly)
{
    // The text "ok" stands for a path that must be accepted but is not compared, which spares the
    // table from repeating the long one.
    struct Case {
        std::string text;
        const char* expected; // nullptr: refused
    };
    // One trailing slash is dropped, yet an empty component anywhere else is refused. The path
    // with a zero byte needs its explicit length 4, or the string would end at "/a" and be valid.
    // With the slash, 1022 letters make 1023 bytes, the longest accepted; one more is refused.
    const std::vector<Case> cases {
        {"/", "/"},
        {"/a", "/a"},
        {"/a/b c/d.txt", "/a/b c/d.txt"},
        {"/a/", "/a"},
        {"/a|b\nc", "/a|b\nc"},
        {"/...", "/..."},
        {"", nullptr},
        {"a", nullptr},
        {"//", nullptr},
        {"/a//b", nullptr},
        {"/.", nullptr},
        {"/a/..", nullptr},
        {"/../a", nullptr},
        {"/a/./b", nullptr},
        {std::string("/a\0b", 4), nullptr},
        {"/" + std::string(1022, 'x'), "ok"},
        {"/" + std::string(1023, 'x'), nullptr},
    };
    for (const Case& c : cases) {
        const auto path = RemotePath::parse(c.text);
        EXPECT_EQ(path.has_value(), c.expected != nullptr) << c.text;
        if (path && std::string(c.expected) != "ok") {
            EXPECT_EQ(path->str(), c.expected);
        }
    }
}

TEST(RemotePath, relationsCompareWholeComponents)
{
    const auto ab = *RemotePath::parse("/a/b");
    EXPECT_TRUE(RemotePath::parse("/a/b/c")->isInside(ab));
    // A path counts as inside itself.
    EXPECT_TRUE(ab.isInside(ab));
    // "/a/bc" begins with the text "/a/b", but its second component is a different one, so a plain
    // prefix test would be wrong.
    EXPECT_FALSE(RemotePath::parse("/a/bc")->isInside(ab));
    EXPECT_TRUE(ab.isInside(RemotePath::root()));
    EXPECT_EQ(RemotePath::parse("/a/b/c")->rebased(ab, *RemotePath::parse("/x")).str(), "/x/c");
    EXPECT_EQ(RemotePath::parse("/a/b/c")->relativeTo(ab), "/c");
    // Relative to itself a path is "/", not an empty string.
    EXPECT_EQ(ab.relativeTo(ab), "/");
    EXPECT_EQ(ab.parent().str(), "/a");
    EXPECT_EQ(RemotePath::parse("/a")->parent().str(), "/");
    EXPECT_TRUE(RemotePath::parse("/Trash/x")->isInTrash());
    EXPECT_FALSE(RemotePath::parse("/Trashy")->isInTrash());
    EXPECT_EQ(RemotePath::parseContentsPattern("/a/*")->str(), "/a");
    EXPECT_EQ(RemotePath::parseContentsPattern("/*")->str(), "/");
    // The star must be a whole component.
    EXPECT_FALSE(RemotePath::parseContentsPattern("/a*").has_value());
}

TEST(RemotePath, pathsBuiltPastTheLimitAreRefusedAndDamagedStoredPathsAreFaults)
{
    const auto folder = *RemotePath::parse("/" + std::string(1000, 'f'));
    // 1001 bytes for the folder, one slash and 21 letters make exactly 1023; 22 letters make 1024
    // and throw.
    EXPECT_EQ(folder.child(std::string(21, 'c')).str().size(), RemotePath::kMaxBytes);
    EXPECT_THROW(folder.child(std::string(22, 'c')), ApiError);
    const auto inside = folder.child("x");
    // The new base alone fills the limit with 1023 bytes, so adding "/x" would give 1025.
    EXPECT_THROW(inside.rebased(folder, *RemotePath::parse("/" + std::string(1022, 'g'))), ApiError);
    EXPECT_EQ(RemotePath::stored("/a").str(), "/a");
    EXPECT_THROW(RemotePath::stored("/" + std::string(1100, 'x')), std::runtime_error);
}

TEST(TextSnapshotWriter, writesDepthFirstRecordsWithTheirLengths)
{
    // The records arrive in any order; a folder's contents follow it at once.
    const std::string text = TextSnapshotWriter::write({
        {"/a b", 1, 2, 3, 4},
        {"/a/b", 5, 2, 200, 60},
        {"/a", 64, 1, 100, 50},
    });
    // Each record is the path's length in bytes, the path, then four numbers, the first of them
    // directly after the path: "/a" and 64 give "2|/a64|". Sorting by plain bytes would put "/a b"
    // before "/a/b", since a space is smaller than a slash, and would part the folder from its
    // contents.
    EXPECT_EQ(text, "2|/a64|1|100|50|4|/a/b5|2|200|60|4|/a b1|2|3|4|");
    EXPECT_EQ(TextSnapshotWriter::write({}), "");
}

} // namespace
} // namespace devserver
