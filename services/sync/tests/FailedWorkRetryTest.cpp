// Work that failed goes again after a pause that grows while failures go on
// and starts short again after a success; only whole pieces of work go again,
// each once at a time, and refused or cancelled work does not. The copies
// wait in the engine's queue, in the failed work's place, behind one gate
// per round that opens when the pause ends.
#include "services/sync/FailedWorkRetry.h"

#include "core/sync/QVSyncOperation.h"
#include "platform/dispatch/Operation.h"

#include <gtest/gtest.h>

namespace {

using std::chrono::milliseconds;

class FailedWork : public ::testing::Test {
protected:
    FailedWork()
        : retry({[this](const std::shared_ptr<QVSyncOperation>& copy, const QVSyncOperation& failed,
                        const std::shared_ptr<platform::Operation>& gate) {
                     scheduled << QStringLiteral("%1 -> %2").arg(copy->path(), copy->additionalPath());
                     copies.push_back(copy);
                     inPlaceOf.push_back(&failed);
                     gates.push_back(gate);
                 },
                 [this](milliseconds pause, std::function<void()> block) {
                     pauses.push_back(pause);
                     due = std::move(block);
                 }})
    {
    }

    static std::shared_ptr<QVSyncOperation> upload(const QString& path)
    {
        auto operation = QVSyncOperation::create(QVSyncOperation::kTypeSync, QVSyncOperation::kDirectionUpload);
        operation->setPath(path);
        operation->setAdditionalPath("/Docs");
        operation->setPreferredConfilctReolutionMode(QVSyncOperation::kConflictModeNewerWins);
        return operation;
    }

    void runDue()
    {
        ASSERT_TRUE(due);
        auto block = std::move(due);
        due = nullptr;
        block();
    }

    QStringList scheduled;
    std::vector<std::shared_ptr<QVSyncOperation>> copies;
    std::vector<const QVSyncOperation*> inPlaceOf;
    std::vector<std::shared_ptr<platform::Operation>> gates;
    std::vector<milliseconds> pauses;
    std::function<void()> due;
    FailedWorkRetry retry;
};

TEST_F(FailedWork, GoesAgainAfterAPauseThatGrowsUntilSomethingSucceeds)
{
    const auto docs = upload("/home/u/Docs");
    const auto docsAgain = upload("/home/u/Docs");
    const auto other = upload("/home/u/Other");
    retry.operationFailed(*docs, true);
    retry.operationFailed(*docsAgain, true);
    retry.operationFailed(*other, true);
    ASSERT_EQ(pauses, (std::vector<milliseconds>{FailedWorkRetry::kFirstPause}));
    // Queued at once in the failed work's place, one copy per item, all behind one closed gate.
    EXPECT_EQ(scheduled, (QStringList{"/home/u/Docs -> /Docs", "/home/u/Docs -> /Docs", "/home/u/Other -> /Docs"}));
    EXPECT_EQ(inPlaceOf, (std::vector<const QVSyncOperation*>{docs.get(), docsAgain.get(), other.get()}));
    EXPECT_EQ(copies[0], copies[1]) << "the waiting copy serves for the item's second failure";
    EXPECT_NE(copies[0], copies[2]);
    EXPECT_NE(copies[0], docs);
    ASSERT_EQ(gates.size(), 3u);
    EXPECT_TRUE(gates[0] == gates[1] && gates[1] == gates[2]);
    EXPECT_FALSE(gates[0]->isFinished());
    runDue();
    EXPECT_TRUE(gates[0]->isFinished());

    // Still away: each round waits twice as long behind a gate of its own, up to the longest pause.
    for (int round = 0; round < 6; ++round) {
        retry.operationFailed(*upload("/home/u/Docs"), true);
        EXPECT_NE(copies.back(), copies[0]);
        EXPECT_FALSE(gates.back()->isFinished());
        runDue();
    }
    EXPECT_EQ(pauses[1], FailedWorkRetry::kFirstPause * 2);
    EXPECT_EQ(pauses.back(), FailedWorkRetry::kLongestPause);
    retry.operationSucceeded(*upload("/home/u/Docs"));
    EXPECT_EQ(retry.pause(), FailedWorkRetry::kFirstPause);
}

// A whole transfer that fails while a copy that may only replace waits for
// the same item makes that copy a whole transfer.
TEST_F(FailedWork, AWholeTransferCoversAWaitingOneThatMayOnlyReplace)
{
    const auto replacing = upload("/home/u/Docs");
    replacing->setOptions({{kQVOperationOptionReplaceOnly, true}});
    retry.operationFailed(*replacing, true);
    retry.operationFailed(*upload("/home/u/Docs"), true);
    ASSERT_EQ(copies.size(), 2u);
    EXPECT_EQ(copies[0], copies[1]);
    EXPECT_FALSE(copies[0]->options().value(kQVOperationOptionReplaceOnly).toBool());
}

// A transfer that kept both versions under another name and then failed goes
// again to its original destination (and meets its conflict again there).
TEST_F(FailedWork, AKeptBothTransferGoesAgainToItsOriginalDestination)
{
    auto download = QVSyncOperation::create(QVSyncOperation::kTypeSync, QVSyncOperation::kDirectionDownload);
    download->setPath("/Docs/c.txt");
    download->setAdditionalPath("/home/u/Docs/c.txt");
    download->setPreferredConfilctReolutionMode(QVSyncOperation::kConflictModeKeepBoth);
    download->resolveConflict();
    download->setAdditionalPath("/home/u/Docs/c (conflicted copy).txt");
    retry.operationFailed(*download, true);
    EXPECT_EQ(scheduled, QStringList{"/Docs/c.txt -> /home/u/Docs/c.txt"});
}

TEST_F(FailedWork, OnlyWholeWorkThatCanSucceedLaterGoesAgain)
{
    auto pass = upload("/home/u/Docs");
    auto child = upload("/home/u/Docs/a.txt");
    child->setParentOperation(pass);
    retry.operationFailed(*child, true);
    auto cancelled = upload("/home/u/Cancelled");
    cancelled->cancel();
    retry.operationFailed(*cancelled, true);
    EXPECT_TRUE(pauses.empty()) << "a contained step and cancelled work do not go again";
    EXPECT_TRUE(scheduled.isEmpty());

    // A failure that is not the network's is tried a few times only.
    for (int attempt = 0; attempt <= FailedWorkRetry::kOtherFailureTries; ++attempt) {
        retry.operationFailed(*upload("/home/u/Refused"), false);
        if (due)
            runDue();
    }
    EXPECT_EQ(scheduled.size(), FailedWorkRetry::kOtherFailureTries);
    EXPECT_FALSE(due);
}

} // namespace
