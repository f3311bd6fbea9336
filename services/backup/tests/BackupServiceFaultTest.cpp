// Server faults injected part-way through a pass of the real service program
// against a real devserver: failed calls, cut connections, lost replies,
// replies that never come and maintenance. Whatever the fault, every file ends
// on the server once, with its contents, without a restart of the service,
// and a pass with items that failed is never reported completed.
#include "services/backup/tests/BackupServiceFixture.h"

#include <QJsonObject>

#include <string>
#include <tuple>

namespace {

using namespace backupe2e;

const QString kUploadPath = QStringLiteral("api/2/qss/upload_chunk");
constexpr int kUntilLifted = -1;
// Small chunks, so a file of several chunks can fail between two of them.
constexpr qint64 kChunkSize = 64 * 1024;
// The calls let through before a fault starts: it strikes part-way through the pass.
constexpr int kCallsBeforeTheFault = 2;
constexpr int kServiceUnavailable = 503;

// One kind of fault, set through a devserver test hook on the chunk uploads.
// A fault with a count strikes that many calls and the service's retries ride
// it out within the pass; one that lasts until lifted makes items fail, so
// their pass must end incomplete before the test lifts it.
struct UploadFault {
    const char* name;
    const char* hook;
    QJsonObject settings;
    int count;
    qint64 uploadTimeoutSeconds = 0; // 0: the service's default
};

const UploadFault kUploadFaults[] = {
    {"ServerError", "fault", {{"status", 500}}, 3},
    {"ConnectionCutBeforeTheCallRuns", "drop", {{"after_bytes", 0}}, kUntilLifted},
    {"ReplyCutAfterTheChunkIsStored", "drop", {{"after_bytes", 0}, {"apply", true}}, 4},
    // Held past the request time-out: a short one, so the test does not sit out the default.
    {"ReplyNeverComes", "hang", {}, 2, 5},
};

using FaultAndMode = std::tuple<UploadFault, FollowMode>;

class BackupServiceFaults : public BackupServiceFixture, public ::testing::WithParamInterface<FaultAndMode> {
protected:
    const UploadFault& fault() const { return std::get<0>(GetParam()); }
    const FollowMode& followMode() const override { return std::get<1>(GetParam()); }

    QVariantMap extraBackupSettings() const override
    {
        QVariantMap settings{{QStringLiteral("chunkSize"), kChunkSize}};
        if (fault().uploadTimeoutSeconds > 0)
            settings.insert(QStringLiteral("uploadTimeout"), fault().uploadTimeoutSeconds);
        return settings;
    }

    bool setFault() const
    {
        QJsonObject settings = fault().settings;
        settings.insert(QStringLiteral("path"), kUploadPath);
        settings.insert(QStringLiteral("skip"), kCallsBeforeTheFault);
        settings.insert(QStringLiteral("count"), fault().count);
        return s_server->admin(QString::fromLatin1(fault().hook), settings).status == 200;
    }

    // Waits for a pass to end incomplete while the fault holds, with every
    // status seen on the way.
    bool waitForIncompletePass(QStringList* seen)
    {
        return pollUntil(
            [&] {
                *seen << status();
                return seen->last() == kBackupIncomplete;
            },
            kServerFollowLimit);
    }
};

// Files of one chunk and one file of several.
Tree faultTree()
{
    Tree tree;
    for (int i = 0; i < 6; ++i)
        tree[QStringLiteral("file %1.txt").arg(i)] = QStringLiteral("contents of file %1\n").arg(i).toUtf8();
    tree[QStringLiteral("sub/several chunks.bin")] = QByteArray(kChunkSize * 4 + 123, 's');
    return tree;
}

class BackupServiceMaintenance : public BackupServiceFixture, public ::testing::WithParamInterface<FollowMode> {
protected:
    const FollowMode& followMode() const override { return GetParam(); }
};

} // namespace

TEST_P(BackupServiceFaults, EveryFileReachesTheServerOnceWithItsContents)
{
    ASSERT_TRUE(setFault());
    const Tree tree = faultTree();
    writeTree(tree);
    m_client.addBackupPath(m_folder.path(), m_folder.path());

    if (fault().count == kUntilLifted) {
        QStringList seen;
        ASSERT_TRUE(waitForIncompletePass(&seen)) << "a pass whose items failed ends incomplete";
        EXPECT_FALSE(seen.contains(kBackupCompleted)) << "seen: " << qPrintable(seen.join(", "));
        EXPECT_FALSE(hooksThatActed().isEmpty());
        ASSERT_TRUE(s_server->resetHooks());
    }
    expectServerFollows(tree);
    expectStoredOnce(tree);
    if (fault().count != kUntilLifted) {
        EXPECT_EQ(hooksThatActed().count(QString::fromLatin1(fault().hook)), fault().count) << "the fault struck";
    }
    EXPECT_TRUE(pollUntil([this] { return status() == kBackupCompleted; }, kServerFollowLimit));
}

TEST_P(BackupServiceMaintenance, FilesChangedDuringMaintenanceArriveOnceItEndsWithoutARestart)
{
    Tree tree{{QStringLiteral("before.txt"), "backed up before the maintenance\n"}};
    writeTree(tree);
    m_client.addBackupPath(m_folder.path(), m_folder.path());
    expectServerFollows(tree);

    ASSERT_TRUE(s_server->setMaintenance(true, kServiceUnavailable));
    const Tree during{{QStringLiteral("during.txt"), "written during the maintenance\n"},
                      {QStringLiteral("sub/also during.txt"), "and this one in a new folder\n"}};
    writeTree(during);
    ASSERT_TRUE(pollUntil([this] { return status() == kBackupPaused; }, kServerFollowLimit))
        << "the service pauses once the server answers that it is in maintenance";
    const Tree whilePaused{{QStringLiteral("while paused.txt"), "written while the service is paused\n"},
                           {QStringLiteral("during.txt"), "changed while the service is paused\n"}};
    writeTree(whilePaused);

    ASSERT_TRUE(s_server->setMaintenance(false));
    tree.insert(during.begin(), during.end());
    for (const auto& [path, contents] : whilePaused)
        tree[path] = contents;
    expectServerFollows(tree);
    EXPECT_TRUE(pollUntil([this] { return status() != kBackupPaused; }, kServerFollowLimit));
}

INSTANTIATE_TEST_SUITE_P(Faults, BackupServiceFaults,
                         ::testing::Combine(::testing::ValuesIn(kUploadFaults), ::testing::ValuesIn(kFollowModes)),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param).name) + '_' + std::get<1>(info.param).name;
                         });
INSTANTIATE_TEST_SUITE_P(Modes, BackupServiceMaintenance, ::testing::ValuesIn(kFollowModes),
                         [](const auto& info) { return std::string(info.param.name); });
