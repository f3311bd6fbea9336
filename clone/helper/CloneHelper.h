#pragma once

#include "clone/engine/sync.h"
#include "clone/helper/HelperProtocol.h"
#include "clone/helper/SystemOps.h"
#include "clone/helper/VolumeSteps.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>

// The copy helper: reads one command per line on its input, carries each out
// in turn, and writes the protocol's result lines on its output; it exits at
// the end of its input once the commands read are done. Input is read on a
// thread of its own, so an "ABORT" reaches a running step (a mirror stops at
// its next progress report) and every command read before it.
//
// SYNC runs the mirror engine with throttled "PROGRESS" lines and ends with
// "Replikon Helper: FINISHED <status>" (0 done, 1 failed, 2 stopped). FORMAT
// and REFORMAT erase a volume with the system's mkfs tool, CREATE_SNAP makes
// a read-only btrfs snapshot; the remaining verbs belong to another platform
// and answer at once. Nothing of the input ever reaches a shell.

namespace qvclone::helper {

using MirrorFunction = std::function<mirror_report(const std::string& source, const std::string& target, progress_cb)>;

inline constexpr int kHelperStatusDone = 0;
inline constexpr int kHelperStatusFailed = 1;
inline constexpr int kHelperStatusStopped = 2;

class CloneHelper {
public:
    static constexpr std::chrono::milliseconds kProgressInterval { 250 };

    CloneHelper(int inputFd, int outputFd, SystemOps& system, MirrorFunction mirror,
        std::chrono::milliseconds progressInterval = kProgressInterval);

    // Serves the input to its end; the process's exit status.
    int run();

private:
    struct Pending {
        HelperCommand command;
        uint64_t sequence = 0;
    };

    void readInput();
    void execute(const Pending& pending);
    void sync(const HelperCommand& command, uint64_t sequence);
    void answerWithoutWork(const HelperCommand& command);
    bool aborted(uint64_t sequence);
    void writeLine(std::string_view line);

    int inputFd_;
    int outputFd_;
    VolumeSteps volumes_;
    MirrorFunction mirror_;
    std::chrono::milliseconds progressInterval_;
    std::string targetType_;

    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<Pending> queue_;
    bool inputEnded_ = false;
    uint64_t nextSequence_ = 1;
    uint64_t abortedBefore_ = 0; // commands numbered below this were aborted

    std::mutex outputMutex_;
};

} // namespace qvclone::helper
