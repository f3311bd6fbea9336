/*
 * Checks that ProcessEnder kills a process only if the text is a plain decimal id and the process
 * runs the expected program. SleepingChild provides a real process to end: it is spawned, watched
 * until its name in /proc is "sleep", and finally reaped to learn how it ended. The wait has to
 * come before endProcess(), and endedBySignal() after a successful one.
 */
#include "clone/service/ProcessEnder.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>

using qvclone::service::ProcessEnder;

extern char** environ;

namespace {

// A child running `sleep`, ended by the test when the code under test did not.
class SleepingChild {
public:
    SleepingChild()
    {
        char program[] = "/bin/sleep";
        char seconds[] = "600";
        char* argv[] = {program, seconds, nullptr};
        // On failure the id is set to 0, which the destructor tests for: kill(0, ...) would signal
        // the test's whole process group.
        if (posix_spawn(&pid_, program, nullptr, nullptr, argv, environ) != 0)
            pid_ = 0;
    }
    ~SleepingChild()
    {
        // Once reaped, the id may belong to another process and must not be signalled.
        if (pid_ > 0 && !reaped_) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }
    pid_t pid() const { return pid_; }
    // Until the child has become `sleep` (the spawn may return before its exec shows).
    bool waitUntilSleeping() const
    {
        constexpr int kLimitMs = 10000;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kLimitMs);
        while (std::chrono::steady_clock::now() < deadline) {
            // Opened anew in each round, because the name changes when the child executes the
            // program.
            std::ifstream comm("/proc/" + std::to_string(pid_) + "/comm");
            std::string name;
            if (std::getline(comm, name) && name == "sleep")
                return true;
            std::this_thread::yield();
        }
        return false;
    }
    bool endedBySignal(int signal)
    {
        int status = 0;
        // Blocks until the child ends, which for an undisturbed child takes 600 seconds, so call
        // it only after a kill that succeeded.
        reaped_ = waitpid(pid_, &status, 0) == pid_;
        return reaped_ && WIFSIGNALED(status) && WTERMSIG(status) == signal;
    }

private:
    pid_t pid_ = 0;
    bool reaped_ = false;
};

} // namespace

TEST(ProcessEnder, EndsOnlyADecimalIdRunningTheExpectedProgram)
{
    SleepingChild child;
    ASSERT_GT(child.pid(), 0);
    ASSERT_TRUE(child.waitUntilSleeping());
    const std::string id = std::to_string(child.pid());
    const ProcessEnder ender;
    // To kill(), -1 means every process it may signal and 0 the caller's group, while 1 is init.
    // The last number is beyond 64 bits (2^64 is about 1.8 × 10^19).
    for (const std::string& line : {id + "; rm -rf /", "$(" + id + ")", " " + id, id + "x", std::string("-1"),
             std::string("0"), std::string("1"), std::string(""), std::string("99999999999999999999")}) {
        EXPECT_FALSE(ender.endProcess(line, "sleep")) << line;
    }
    EXPECT_FALSE(ender.endProcess(id, "mds"));
    // A trailing carriage return is accepted, unlike the leading space above. Success here also
    // shows that the refused calls left the child running.
    ASSERT_TRUE(ender.endProcess(id + "\r", "sleep"));
    EXPECT_TRUE(child.endedBySignal(SIGKILL));
}
