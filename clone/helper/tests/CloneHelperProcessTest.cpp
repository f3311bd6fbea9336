// The clone-helper program itself: a SYNC over its pipes mirrors a tree
// (paths with blanks arrive whole), and it ends at the end of its input.

#include "clone/engine/tests/support/FixtureTree.h"
#include "clone/engine/tests/support/TreeOracle.h"
#include "clone/helper/HelperProtocol.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

namespace qvclone::helper {
namespace {

using qvclone::test::FixtureTree;

struct ProcessResult {
    int exitStatus = -1;
    std::vector<std::string> lines;
};

// Runs the helper with the given input and collects its output lines.
ProcessResult runHelper(const std::vector<std::string>& arguments, const std::string& input)
{
    int in[2];
    int out[2];
    EXPECT_EQ(pipe(in), 0);
    EXPECT_EQ(pipe(out), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addclose(&actions, in[1]);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    std::vector<char*> argv { const_cast<char*>(CLONE_HELPER_PATH) };
    for (const std::string& a : arguments)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t child = 0;
    EXPECT_EQ(posix_spawn(&child, CLONE_HELPER_PATH, &actions, nullptr, argv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    close(in[0]);
    close(out[1]);
    // A program that ends without reading (--help) closes its input early.
    signal(SIGPIPE, SIG_IGN);
    ssize_t written = write(in[1], input.data(), input.size());
    EXPECT_TRUE(written == ssize_t(input.size()) || arguments.size() > 0);
    close(in[1]); // the end of its input: it finishes and exits
    LineBuffer buffer;
    char bytes[4096];
    for (ssize_t got; (got = read(out[0], bytes, sizeof bytes)) > 0;)
        buffer.append(std::string_view(bytes, size_t(got)));
    close(out[0]);
    ProcessResult result;
    for (std::string line; buffer.nextLine(line);)
        result.lines.push_back(line);
    int status = 0;
    waitpid(child, &status, 0);
    result.exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

TEST(CloneHelperProgram, SyncMirrorsATreeNamedWithBlanks)
{
    FixtureTree fixture;
    std::string source = fixture.path("My Source");
    std::string target = fixture.path("Target Disk");
    test::makeDir(source);
    test::makeDir(target);
    test::makeDir(source + "/folder with blanks");
    test::writeFile(source + "/folder with blanks/file\\name", "backslash in a name");
    test::writeFile(source + "/plain", "plain");
    test::setXattr(source + "/plain", "user.kept", "yes");
    ASSERT_EQ(link((source + "/plain").c_str(), (source + "/folder with blanks/second").c_str()), 0);
    test::writeFile(target + "/stale", "removed by the mirror");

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
    ProcessResult result = runHelper({}, encodeCommand(kVerbSync, { fixture.path("tree"), fixture.path("tree/inner") }));
    EXPECT_EQ(result.exitStatus, 0);
    EXPECT_EQ(result.lines, std::vector<std::string> { "Replikon Helper: FINISHED 1" });
}

TEST(CloneHelperProgram, HelpAndVersionDoNothingElse)
{
    for (const char* option : { "--help", "--version" }) {
        ProcessResult result = runHelper({ option }, "BLESS /x\n");
        EXPECT_EQ(result.exitStatus, 0) << option;
        ASSERT_FALSE(result.lines.empty());
        EXPECT_EQ(std::count(result.lines.begin(), result.lines.end(), "BLESS: FINISHED"), 0) << option;
    }
    EXPECT_EQ(runHelper({ "--bogus" }, "").exitStatus, 2);
}

} // namespace
} // namespace qvclone::helper
