/*
 * Runs helper commands with two threads. The reader thread decodes and numbers the input lines and
 * queues them, while the thread in run() takes them off one by one and turns each into a mirror
 * run, a volume step or a fixed answer. The queue, the end-of-input flag and the abort mark are
 * shared under one mutex, which is never held while a command executes, so an abort can arrive in
 * the middle of a step. Result lines go through writeLine, which has a lock of its own.
 */
#include "clone/helper/CloneHelper.h"

#include <cerrno>
#include <cstdio>
#include <optional>
#include <thread>
#include <unistd.h>

namespace qvclone::helper {

namespace {

constexpr size_t kReadSize = 4096;
// Starts with the text of kMarkerRestoreState, spelled out here, so a change to that marker has to
// be made in both places.
constexpr const char* kNoRestoreState = "XSTA fail block restore is not available on this system";

void warn(const std::string& text)
{
    std::string line = "clone-helper: warning: " + text + "\n";
    fputs(line.c_str(), stderr);
}

// Four decimals, so a fraction of 0.5 gives "PROGRESS 0.5000".
std::string progressLine(double fraction)
{
    char text[64];
    snprintf(text, sizeof text, "%s%.4f", std::string(kMarkerProgress).c_str(), fraction);
    return text;
}

bool isAbsolute(const std::string& path)
{
    return !path.empty() && path[0] == '/';
}

} // namespace

// The line writer handed to volumes_ uses outputMutex_, which is declared later and so constructed
// later: it may be called only once this constructor is done.
CloneHelper::CloneHelper(int inputFd, int outputFd, SystemOps& system, MirrorFunction mirror,
    std::chrono::milliseconds progressInterval)
    : inputFd_(inputFd)
    , outputFd_(outputFd)
    , volumes_(system, [this](std::string_view line) { writeLine(line); })
    , mirror_(std::move(mirror))
    , progressInterval_(progressInterval)
{
}

int CloneHelper::run()
{
    std::thread reader([this] { readInput(); });
    for (;;) {
        Pending pending;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            // Queued commands win over the end of input: the loop ends only when the queue is
            // empty and the reader has finished.
            wake_.wait(lock, [this] { return !queue_.empty() || inputEnded_; });
            if (queue_.empty())
                break; // the input ended and every command read is done
            pending = std::move(queue_.front());
            queue_.pop_front();
        }
        // A command aborted while it waited is dropped without any result line.
        if (!aborted(pending.sequence))
            execute(pending);
    }
    reader.join();
    return 0;
}

void CloneHelper::readInput()
{
    LineBuffer lines;
    char bytes[kReadSize];
    for (;;) {
        ssize_t got = read(inputFd_, bytes, sizeof bytes);
        if (got < 0 && errno == EINTR)
            continue;
        // A read error ends the input just as end of file does. A last line without its line feed
        // is never executed, since LineBuffer hands out complete lines only.
        if (got <= 0)
            break;
        lines.append(std::string_view(bytes, static_cast<size_t>(got)));
        std::string line;
        while (lines.nextLine(line)) {
            HelperCommand command;
            if (!decodeCommand(line, command)) {
                warn("unreadable command line ignored");
                continue;
            }
            std::lock_guard<std::mutex> lock(mutex_);
            // Only decoded commands take a number, and ABORT takes one too. With SYNC as 1, FORMAT
            // as 2 and ABORT as 3, the mark becomes 3: commands 1 and 2 count as aborted, and a
            // command read afterwards gets 4 and runs.
            uint64_t sequence = nextSequence_++;
            if (command.verb == kVerbAbort)
                abortedBefore_ = sequence; // the running step and every command read before it
            else
                queue_.push_back(Pending { std::move(command), sequence });
            wake_.notify_all();
        }
    }
    std::lock_guard<std::mutex> lock(mutex_);
    inputEnded_ = true;
    wake_.notify_all();
}

bool CloneHelper::aborted(uint64_t sequence)
{
    std::lock_guard<std::mutex> lock(mutex_);
    return sequence < abortedBefore_;
}

void CloneHelper::execute(const Pending& pending)
{
    const HelperCommand& command = pending.command;
    // Of these steps only SYNC gets its number, because it alone asks again during its work
    // whether it was aborted; the others run to their end once begun.
    if (command.verb == kVerbSync)
        sync(command, pending.sequence);
    else if (command.verb == kVerbType)
        targetType_ = command.arguments.empty() ? std::string() : command.arguments[0];
    else if (command.verb == kVerbFormat)
        volumes_.format(command.arguments);
    else if (command.verb == kVerbReformat)
        volumes_.reformat(command.arguments, targetType_);
    else if (command.verb == kVerbCreateSnap)
        volumes_.createSnapshot(command.arguments);
    else
        answerWithoutWork(command);
}

void CloneHelper::sync(const HelperCommand& command, uint64_t sequence)
{
    if (command.arguments.size() != 2 || !isAbsolute(command.arguments[0]) || !isAbsolute(command.arguments[1])) {
        warn("SYNC needs the source and the target as absolute paths");
        writeLine(std::string(kMarkerHelperFinished) + " " + std::to_string(kHelperStatusFailed));
        return;
    }
    std::optional<std::chrono::steady_clock::time_point> lastLine;
    // The callback's result steers the engine: 1 asks it to stop, 0 lets it go on. The abort check
    // comes before the throttle, so it happens at every report and not just at those that print a
    // line.
    mirror_report report = mirror_(command.arguments[0], command.arguments[1], [&](const sync_progress& p) {
        if (aborted(sequence))
            return 1;
        auto now = std::chrono::steady_clock::now();
        // lastLine is empty at first, so the first report with a known total prints at once. A
        // total of 0 prints nothing, which also keeps the division defined, and leaves the
        // interval unstarted.
        if ((!lastLine || now - *lastLine >= progressInterval_) && p.total > 0) {
            lastLine = now;
            writeLine(progressLine(static_cast<double>(p.done) / static_cast<double>(p.total)));
        }
        return 0;
    });
    if (report.counts.skipped > 0)
        warn(std::to_string(report.counts.skipped) + " objects could not be mirrored and were skipped");
    // A stop outranks an error, so a stopped run that also carries an error number ends with
    // status 2. Skipped objects alone do not change the status.
    int status = report.stopped ? kHelperStatusStopped : (report.error == 0 ? kHelperStatusDone : kHelperStatusFailed);
    // The throttle may have swallowed the last report, so a successful run writes "PROGRESS
    // 1.0000" itself before the finished line.
    if (status == kHelperStatusDone)
        writeLine(progressLine(1.0));
    writeLine(std::string(kMarkerHelperFinished) + " " + std::to_string(status));
}

// Steps of another platform: restoring with a block-level tool, ending
// indexing processes, blessing a system folder and updating a linker cache
// have no counterpart here, so each answers at once the way the service
// reads as "nothing to do" (or, for a restore, as a failure).
void CloneHelper::answerWithoutWork(const HelperCommand& command)
{
    if (command.verb == kVerbLaunchAsr) {
        writeLine(kNoRestoreState);
        writeLine(std::string(kMarkerHelperFinished) + " " + std::to_string(kHelperStatusFailed));
    } else if (command.verb == kVerbFindMds) {
        writeLine(kMarkerFindMdsFinished);
    } else if (command.verb == kVerbBless) {
        writeLine(kMarkerBlessFinished);
    } else if (command.verb == kVerbUpdateDyld) {
        writeLine(kMarkerUpdateDyldFinished);
    } else {
        // An unknown verb gets no line on the output, only this warning on standard error.
        warn("unknown command " + command.verb);
    }
}

void CloneHelper::writeLine(std::string_view line)
{
    std::string text(line);
    text += '\n';
    // The command thread writes under this lock and not under mutex_, so a slow reader of the
    // output does not keep an ABORT from being taken in.
    std::lock_guard<std::mutex> lock(outputMutex_);
    // One write per line, so that a line never mixes with another.
    for (size_t written = 0; written < text.size();) {
        // write may take only part of the text; the loop then sends the rest while the lock is
        // still held.
        ssize_t put = write(outputFd_, text.data() + written, text.size() - written);
        if (put < 0 && errno == EINTR)
            continue;
        if (put <= 0)
            return;
        written += static_cast<size_t>(put);
    }
}

} // namespace qvclone::helper
