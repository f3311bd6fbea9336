/*
 * Runs HelperProcess against actual child processes: once the real helper on a small tree, then
 * shell scripts that fail or die. WiredRun closes the circle: bytes from the helper go to the
 * handler, and the handler's end of copy sends the finishing verb back to the helper. A test
 * starts the run, sends the sync verb if needed, and pumps events until the handler is finished.
 */
#include "clone/service/HelperProcess.h"

#include "clone/engine/tests/support/FixtureTree.h"
#include "clone/engine/tests/support/TreeOracle.h"
#include "clone/helper/HelperProtocol.h"
#include "clone/service/HelperOutputHandler.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>

#include <sys/stat.h>

#include <memory>

using qvclone::service::HelperOutputEvents;
using qvclone::service::HelperOutputHandler;
using qvclone::service::HelperProcess;
using qvclone::service::ProgressState;
using qvclone::test::FixtureTree;
using qvclone::test::makeDir;
using qvclone::test::writeFile;

namespace {

constexpr int kWaitMs = 30000;

// One run wired as the service wires it: helper output into the state
// machine, the finishing step back to the helper.
class WiredRun : public HelperOutputEvents {
public:
    // The members are built in the order of their declaration, and helper_ comes last because its
    // callbacks use handler_. It is also destroyed first, so handler_ outlives it.
    WiredRun(const QString& executable, std::string target)
        : target_(std::move(target))
        , handler_(*this)
        , helper_(executable, [this](std::string_view bytes) { handler_.handleOutput(bytes); },
              [this]() { handler_.handleEnd(); })
    {
    }

    bool start() { return helper_.start(); }
    void send(std::string_view verb, const std::vector<std::string>& arguments) { helper_.send(verb, arguments); }
    bool waitUntilOver()
    {
        // Each pass over the events is limited to 50 ms, so the deadline is looked at again and a
        // hanging helper fails the test rather than blocking it.
        QDeadlineTimer deadline(kWaitMs);
        while (!handler_.isFinished() && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
        return handler_.isFinished();
    }

    // The end of the copy is not the end of the run: without this request the helper would not
    // report the finishing step, and completed() would not follow.
    void copyFinished() override { helper_.send(qvclone::helper::kVerbUpdateDyld, {target_}); }
    void progressChanged(double percent, ProgressState) override { lastProgress = percent; }
    void formatCompleted() override {}
    void completed() override { outcome = "completed"; }
    void failed(const std::string& why) override { outcome = "failed: " + why; }

    double lastProgress = 0.0;
    // Stays empty until the run completes or fails.
    std::string outcome;

private:
    std::string target_;
    HelperOutputHandler handler_;
    HelperProcess helper_;
};

} // namespace

TEST(HelperProcess, TheRealHelperMirrorsATreeAndTheRunCompletes)
{
    FixtureTree fixture;
    // The blank checks that a path reaches the helper as one argument.
    const std::string source = fixture.path("source with blank");
    const std::string target = fixture.path("target");
    makeDir(source);
    makeDir(target);
    makeDir(source + "/etc");
    writeFile(source + "/etc/fstab", "UUID=1234 / ext4 defaults 0 1\n");
    writeFile(source + "/photo.jpg", std::string(70000, 'p'));

    WiredRun run(QStringLiteral(CLONE_HELPER_PATH), target);
    ASSERT_TRUE(run.start());
    run.send(qvclone::helper::kVerbSync, {source, target});
    ASSERT_TRUE(run.waitUntilOver());
    EXPECT_EQ(run.outcome, "completed");
    EXPECT_EQ(run.lastProgress, 100.0);
    EXPECT_EQ(qvclone::test::describeDifferences(source, target), "");
}

TEST(HelperProcess, AHelperThatFailsOrDiesFailsTheRun)
{
    struct Case {
        const char* script;
        const char* outcome;
    };
    // The first script breaks its lines across writes with pauses between them, then stays alive
    // in cat, so the failure must come from the status line and not from the exit. The second
    // exits with 0 but never reported a finished copy, which is still a failure.
    const Case cases[] = {
        {"printf 'PROGRESS 0.5'; sleep 0.1; printf '000\\nReplikon Helper: FIN'; sleep 0.1; printf 'ISHED 1\\n'; cat",
            "failed: The copy ended with status 1."},
        {"printf 'PROGRESS 0.2500\\n'; exit 0", "failed: The copy helper ended before the clone was complete."},
    };
    for (const auto& c : cases) {
        FixtureTree fixture;
        const std::string script = fixture.path("fake-helper");
        // It is started as a program, hence the execute bits.
        writeFile(script, std::string("#!/bin/sh\n") + c.script + "\n", 0755);
        WiredRun run(QString::fromStdString(script), fixture.path("target"));
        ASSERT_TRUE(run.start());
        ASSERT_TRUE(run.waitUntilOver()) << c.script;
        EXPECT_EQ(run.outcome, c.outcome);
    }
}
