// The clone-helper program itself: a SYNC over its pipes mirrors a tree
// (paths with blanks arrive whole), and it ends at the end of its input.

#include "clone/engine/tests/support/FixtureTree.h"
#include "clone/engine/tests/support/TreeOracle.h"
#include "clone/helper/HelperProtocol.h"
#include "clone/helper/tests/HelperProcess.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

namespace qvclone::helper {
namespace {

using qvclone::test::FixtureTree;

TEST(CloneHelperProgram, SyncMirrorsATreeNamedWithBlanks)
{
    FixtureTree fixture;
    std::string source = fixture.path("My Source");
    std::string target = fixture.path("Target Disk");
    test::makeDir(source);
    test::makeDir(target);
    test::makeDir(source + "/folder with blanks");
    // The name holds one real backslash. It reaches the mirror through the folder, not through the
    // command line, where only the two root paths are escaped.
    test::writeFile(source + "/folder with blanks/file\\name", "backslash in a name");
    test::writeFile(source + "/plain", "plain");
    test::setXattr(source + "/plain", "user.kept", "yes");
    ASSERT_EQ(link((source + "/plain").c_str(), (source + "/folder with blanks/second").c_str()), 0);
    // Exists in the target alone, so the final comparison is empty only if the mirror deletes it.
    test::writeFile(target + "/stale", "removed by the mirror");

    // TYPE answers with no line, so every line before the last must be progress of the SYNC.
    ProcessResult result = runHelper({}, encodeCommand(kVerbType, { "ext4" }) + encodeCommand(kVerbSync, { source, target }));
    EXPECT_EQ(result.exitStatus, 0);
    ASSERT_FALSE(result.lines.empty());
    EXPECT_EQ(result.lines.back(), "Replikon Helper: FINISHED 0");
    for (size_t i = 0; i + 1 < result.lines.size(); ++i)
        EXPECT_EQ(result.lines[i].rfind("PROGRESS ", 0), 0u) << result.lines[i];
    EXPECT_EQ(test::describeDifferences(source, target), "");
}

TEST(CloneHelperProgram, SyncOntoItsOwnSourceFails)
{
    FixtureTree fixture;
    test::makeDir(fixture.path("tree"));
    // The target lies inside the source. The refusal shows in the FINISHED line, while the program
    // still exits with 0 because it reached the end of its input. Comparing the whole list also
    // rules out any PROGRESS line.
    ProcessResult result = runHelper({}, encodeCommand(kVerbSync, { fixture.path("tree"), fixture.path("tree/inner") }));
    EXPECT_EQ(result.exitStatus, 0);
    EXPECT_EQ(result.lines, std::vector<std::string> { "Replikon Helper: FINISHED 1" });
}

TEST(CloneHelperProgram, HelpAndVersionDoNothingElse)
{
    for (const char* option : { "--help", "--version" }) {
        // The BLESS waits on standard input; had the helper started serving, its answer would be
        // among the lines.
        ProcessResult result = runHelper({ option }, "BLESS /x\n");
        EXPECT_EQ(result.exitStatus, 0) << option;
        ASSERT_FALSE(result.lines.empty());
        EXPECT_EQ(std::count(result.lines.begin(), result.lines.end(), "BLESS: FINISHED"), 0) << option;
    }
    // An unknown option ends with 2, apart from the 0 of a normal end.
    EXPECT_EQ(runHelper({ "--bogus" }, "").exitStatus, 2);
}

} // namespace
} // namespace qvclone::helper
