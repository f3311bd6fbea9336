/*
 * Spawns the helper binary with its standard input and output on two pipes, writes the whole
 * input, closes it, and reads until the output ends. Bytes go through a LineBuffer, so the result
 * holds complete lines only, without an unfinished tail. Which pipe ends are closed, and when,
 * decides whether each side sees the other's end of file.
 */
#include "clone/helper/tests/HelperProcess.h"

#include "clone/helper/HelperProtocol.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

namespace qvclone::helper {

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
    // A child that still held the write end of its own input would never see that input end.
    posix_spawn_file_actions_addclose(&actions, in[1]);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    std::vector<char*> argv { const_cast<char*>(CLONE_HELPER_PATH) };
    for (const std::string& a : arguments)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t child = 0;
    EXPECT_EQ(posix_spawn(&child, CLONE_HELPER_PATH, &actions, nullptr, argv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    // While out[1] stayed open here, the read loop below would wait forever.
    close(in[0]);
    close(out[1]);
    // A program that ends without reading (--help) closes its input early.
    signal(SIGPIPE, SIG_IGN);
    ssize_t written = write(in[1], input.data(), input.size());
    // Without arguments the helper must take all of its input; with arguments a short or failed
    // write is accepted.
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
    // A helper killed by a signal has no exit code and is reported as -1.
    result.exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}


} // namespace qvclone::helper
