// Work that failed goes again after a pause that grows while failures go on
// and starts short again after a success; only whole pieces of work go again,
// each once at a time, and refused or cancelled work does not.
#include "services/sync/FailedWorkRetry.h"

#include "core/sync/QVSyncOperation.h"

#include <gtest/gtest.h>

namespace {

using std::chrono::milliseconds;

class FailedWork : public ::testing::Test {
protected:
    FailedWork()
        : retry({[this](const std::shared_ptr<QVSyncOperation>& operation) {
                     scheduled << QStringLiteral("%1 -> %2").arg(operation->path(), operation->additionalPath());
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
    std::vector<milliseconds> pauses;
    std::function<void()> due;
    FailedWorkRetry retry;
};

TEST_F(FailedWork, GoesAgainAfterAPauseThatGrowsUntilSomethingSucceeds)
{
    retry.operationFailed(*upload("/home/u/Docs"), true);
    retry.operationFailed(*upload("/home/u/Docs"), true);   // one copy waits per item
    retry.operationFailed(*upload("/home/u/Other"), true);
    ASSERT_EQ(pauses, (std::vector<milliseconds>{FailedWorkRetry::kFirstPause}));
    EXPECT_EQ(retry.waiting().size(), 2u) << "waiting work is pending work";
    runDue();
    EXPECT_TRUE(retry.waiting().empty());
    scheduled.sort();
    EXPECT_EQ(scheduled, (QStringList{"/home/u/Docs -> /Docs", "/home/u/Other -> /Docs"}));

    // Still away: each round waits twice as long, up to the longest pause.
    for (int round = 0; round < 6; ++round) {
        retry.operationFailed(*upload("/home/u/Docs"), true);
        runDue();
    }
    EXPECT_EQ(pauses[1], FailedWorkRetry::kFirstPause * 2);
    EXPECT_EQ(pauses.back(), FailedWorkRetry::kLongestPause);
    retry.operationSucceeded(*upload("/home/u/Docs"));
    EXPECT_EQ(retry.pause(), FailedWorkRetry::kFirstPause);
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
    runDue();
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
