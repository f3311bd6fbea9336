/*
 * Checks the state machine that turns the helper's text output into events. Tests feed it output
 * in whole or broken pieces, and an EventLog keeps the resulting events in order for comparison.
 * The usual path is format, progress, end of copy, finishing step, completed; a failure, a stop or
 * an early end of the helper cuts it short.
 */
#include "clone/service/HelperOutputHandler.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using qvclone::service::HelperOutputEvents;
using qvclone::service::HelperOutputHandler;
using qvclone::service::ProgressState;

namespace {

// What a clone-helper wrote for one erase and copy, as recorded.
constexpr std::string_view kRecordedRun =
    "FORMAT: FINISHED\n"
    "PROGRESS 0.2500\n"
    "PROGRESS 0.5000\n"
    "PROGRESS 1.0000\n"
    "Replikon Helper: FINISHED 0\n"
    "UPDATE_DYLD: FINISHED\n";

// Writes each event as text, so one vector comparison checks kind, order and number together.
// Percent is cut to a whole number and the state is logged as its numeric value.
class EventLog : public HelperOutputEvents {
public:
    void copyFinished() override { events.push_back("copy finished"); }
    void progressChanged(double percent, ProgressState state) override
    {
        events.push_back("progress " + std::to_string(static_cast<unsigned>(percent)) + " state "
            + std::to_string(static_cast<unsigned>(state)));
    }
    void formatCompleted() override { events.push_back("format completed"); }
    void completed() override { events.push_back("completed"); }
    void failed(const std::string& why) override { events.push_back("failed: " + why); }

    std::vector<std::string> events;
};

// Breaks the output at every possible place, so a handler that took a read for a whole line would
// fail.
void replayByteByByte(HelperOutputHandler& handler, std::string_view output)
{
    for (char byte : output)
        handler.handleOutput(std::string_view(&byte, 1));
}

} // namespace

TEST(HelperOutputHandler, ARecordedRunArrivingByteByByteCompletesOnce)
{
    EventLog log;
    HelperOutputHandler handler(log);
    handler.formatStarted();
    replayByteByByte(handler, kRecordedRun);
    handler.handleEnd();
    // "PROGRESS 0.2500" becomes 25 percent. The line "FINISHED 0" yields two events, a last
    // progress with state 3 and then the end of the copy; completed follows only from the
    // UPDATE_DYLD line, and handleEnd adds nothing after it.
    const std::vector<std::string> expected = {"format completed", "progress 25 state 0", "progress 50 state 0",
        "progress 100 state 0", "progress 100 state 3", "copy finished", "completed"};
    EXPECT_EQ(log.events, expected);
    EXPECT_TRUE(handler.formatFinished());
    EXPECT_TRUE(handler.isFinished());
}

TEST(HelperOutputHandler, ProgressAndTheEndInOneReadFinishTheCopyOnce)
{
    EventLog log;
    HelperOutputHandler handler(log);
    handler.handleOutput("PROGRESS 0.5\nReplikon Helper: FINISHED 0\nRestore PSTT 42.7 ignored\n");
    const std::vector<std::string> expected = {"progress 50 state 0", "progress 100 state 3", "copy finished"};
    EXPECT_EQ(log.events, expected);
}

TEST(HelperOutputHandler, FailuresOfTheHelperFailTheRunAndNothingFollows)
{
    struct Case {
        const char* output;
        const char* failure;
    };
    const Case cases[] = {
        {"Replikon Helper: FINISHED 1\nUPDATE_DYLD: FINISHED\n", "failed: The copy ended with status 1."},
        {"Replikon Helper: FINISHED x\n", "failed: The copy helper reported an unreadable result: Replikon Helper: FINISHED x"},
        {"FORMAT: FAILED mkfs.ext4 ended with status 1\nFORMAT: FINISHED\n",
            "failed: The target volume could not be erased: FORMAT: FAILED mkfs.ext4 ended with status 1"},
        {"XSTA failed\n", "failed: The restore failed: failed"},
    };
    for (const auto& c : cases) {
        // A failed handler takes no more output, so each case needs a new one.
        EventLog log;
        HelperOutputHandler handler(log);
        handler.formatStarted();
        replayByteByByte(handler, c.output);
        handler.handleEnd();
        // Exactly one event means that neither the success lines after a failure nor handleEnd
        // report anything more.
        ASSERT_EQ(log.events.size(), 1u) << c.output;
        EXPECT_EQ(log.events.front(), c.failure);
        EXPECT_FALSE(handler.formatFinished()) << c.output;
    }
}

TEST(HelperOutputHandler, OutputAfterAStopIsIgnored)
{
    EventLog log;
    HelperOutputHandler handler(log);
    // The stop falls in the middle of a line; the rest, "RESS 0.9000", must not complete it to a
    // 90 percent event.
    handler.handleOutput("PROGRESS 0.5000\nPROG");
    handler.stop();
    handler.handleOutput("RESS 0.9000\nReplikon Helper: FINISHED 0\nUPDATE_DYLD: FINISHED\n");
    handler.handleEnd();
    const std::vector<std::string> expected = {"progress 50 state 0"};
    EXPECT_EQ(log.events, expected);
}

TEST(HelperOutputHandler, AHelperThatEndsMidCopyFailsTheRun)
{
    EventLog log;
    HelperOutputHandler handler(log);
    // The cut-off result line must not count as an end of the copy, so the log holds the progress
    // and then the failure.
    handler.handleOutput("PROGRESS 0.5000\nReplikon Helper: FINI");
    handler.handleEnd();
    ASSERT_EQ(log.events.size(), 2u);
    EXPECT_EQ(log.events.back(), "failed: The copy helper ended before the clone was complete.");
}

TEST(HelperOutputHandler, UnreadableProgressChangesNothing)
{
    EventLog log;
    HelperOutputHandler handler(log);
    // A parser that stopped at the comma would read 0 and log an event, so the empty log shows
    // that the whole number must be valid.
    handler.handleOutput("PROGRESS 0,5\nPROGRESS nan\nPROGRESS \nPSTT\n");
    EXPECT_TRUE(log.events.empty());
    EXPECT_EQ(handler.progress(), 0.0);
}
