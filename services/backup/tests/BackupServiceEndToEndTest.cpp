// The service program, started by the test bus, backing a folder up to a real
// devserver: the first pass copies the tree, and later changes (additions,
// modifications, deletions, renames) follow, through repeated passes or
// through file system events; after an orderly close the next call starts a
// fresh process that resumes from its cached remote snapshot.
#include "services/backup/tests/BackupServiceFixture.h"
#include "services/backup/tests/ServiceBusReplies.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>

#include <algorithm>
#include <string>

#include <signal.h>

namespace {

using namespace backupe2e;
using servicebus::serviceRuns;

constexpr int kGatewayTimeout = 504;
constexpr int kBadRequest = 400;
constexpr int kUntilReset = -1;
// Slows every chunk so that a pass is still sending when a fault strikes.
constexpr int kSlowChunkMilliseconds = 500;
constexpr int kFilesOfALongPass = 24;

class BackupServiceEndToEnd : public BackupServiceFixture, public ::testing::WithParamInterface<FollowMode> {
protected:
    const FollowMode& followMode() const override { return GetParam(); }

    // Many small files under one folder, each with its own contents.
    static Tree manyFiles()
    {
        Tree tree;
        for (int index = 0; index < kFilesOfALongPass; ++index)
            tree[QStringLiteral("many/f%1.txt").arg(index)] = "file " + QByteArray::number(index) + '\n';
        return tree;
    }

    QString remotePathOf(const QString& relativePath) const { return m_folder.path() + u'/' + relativePath; }

    // The chunks of one file the server was sent since its hooks were last reset.
    int uploadsOf(const QString& relativePath) const
    {
        int count = 0;
        const QJsonArray requests = s_server->admin(QStringLiteral("requests"), {}, false).json().value(QStringLiteral("requests")).toArray();
        for (const auto& entry : requests) {
            const QJsonObject request = entry.toObject();
            count += request.value(QStringLiteral("path")) == QStringLiteral("/api/2/qss/upload_chunk")
                     && request.value(QStringLiteral("filepath")) == remotePathOf(relativePath);
        }
        return count;
    }

    bool serverHoldsAnyOf(const Tree& tree) const
    {
        return std::any_of(tree.begin(), tree.end(), [this](const auto& entry) { return serverItem(entry.first).exists; });
    }
};

} // namespace

TEST_P(BackupServiceEndToEnd, CopiesAFolderThenFollowsEveryKindOfChange)
{
    Tree tree{{QStringLiteral("a.txt"), "first file\n"},
              {QStringLiteral("b.bin"), QByteArray(70000, 'b')},
              {QStringLiteral("sub/c.txt"), "in a subfolder\n"},
              {QStringLiteral("sub/deeper/d.txt"), "two levels down\n"}};
    writeTree(tree);
    const QString excluded = QStringLiteral("private/secret.txt");
    writeFile(m_folder.filePath(excluded), "never leaves this computer\n");

    // A call with a reply: the bus has started the service when it returns.
    // The folder is handed over once start-up is done, as a user adds one.
    EXPECT_TRUE(m_client.preliminiaryTaskIsDone());
    ASSERT_TRUE(serviceRuns());
    ASSERT_TRUE(pollUntil([this] { return status() == kBackupIdle; }, kServerFollowLimit));
    m_client.excludeBackupPath(m_folder.filePath(QStringLiteral("private")));
    m_client.addBackupPath(m_folder.path(), m_folder.path());
    expectServerFollows(tree);

    const Tree changes{{QStringLiteral("a.txt"), "first file, changed\n"},
                       {QStringLiteral("sub/new.txt"), "added later\n"}};
    writeTree(changes);
    for (const auto& [path, contents] : changes)
        tree[path] = contents;
    expectServerFollows(tree);

    // Deletions are kept on the server, marked; a rename moves the server's copy.
    ASSERT_TRUE(QFile::remove(m_folder.filePath(QStringLiteral("b.bin"))));
    ASSERT_TRUE(QDir(m_folder.filePath(QStringLiteral("sub/deeper"))).removeRecursively());
    const QString renamedFrom = QStringLiteral("sub/c.txt");
    const QString renamedTo = QStringLiteral("sub/renamed c.txt");
    ASSERT_TRUE(QFile::rename(m_folder.filePath(renamedFrom), m_folder.filePath(renamedTo)));
    QStringList deleted{QStringLiteral("b.bin"), QStringLiteral("sub/deeper")};
    if (!GetParam().renamesMoveTheServerCopy)
        deleted << renamedFrom;
    const auto followed = [&] {
        const bool renamed = !GetParam().renamesMoveTheServerCopy || !serverItem(renamedFrom).exists;
        return serverMarkedDeleted(deleted) && renamed && serverContents(renamedTo).has_value();
    };
    EXPECT_TRUE(pollUntil(followed, kServerFollowLimit));
    for (const QString& path : deleted)
        EXPECT_TRUE(serverItem(path).deletedMark) << qPrintable(path) << " is kept, marked as deleted";
    if (GetParam().renamesMoveTheServerCopy) {
        EXPECT_FALSE(serverItem(renamedFrom).exists) << "renamed on the server, not copied";
    }
    EXPECT_EQ(serverContents(renamedTo).value_or("<missing>"), QByteArray("in a subfolder\n"));
    EXPECT_FALSE(serverItem(renamedTo).deletedMark);
    EXPECT_EQ(serverItem(QStringLiteral("a.txt")).versions, 2) << "the earlier version is kept";
    EXPECT_FALSE(serverItem(excluded).exists) << "inside an excluded folder";
}

TEST_P(BackupServiceEndToEnd, AfterAnOrderlyCloseTheNextProcessResumesFromItsCache)
{
    Tree tree{{QStringLiteral("kept.txt"), "backed up before the close\n"}, {QStringLiteral("later.txt"), "first\n"}};
    writeTree(tree);
    m_client.addBackupPath(m_folder.path(), m_folder.path());
    expectServerFollows(tree);
    m_client.close();
    ASSERT_TRUE(pollUntil([] { return !serviceRuns(); }, std::chrono::seconds(20)));

    // Changed while no service runs: the next process's first pass finds it.
    const Tree changes{{QStringLiteral("later.txt"), "changed while the service was stopped\n"}};
    writeTree(changes);
    tree[QStringLiteral("later.txt")] = changes.at(QStringLiteral("later.txt"));
    ASSERT_TRUE(s_server->resetHooks());
    EXPECT_TRUE(m_client.preliminiaryTaskIsDone());
    ASSERT_TRUE(serviceRuns());
    expectServerFollows(tree);

    const QStringList requested = requestedPaths();
    EXPECT_FALSE(requested.contains(QStringLiteral("/api/2/qss/job_status")))
        << "the remote snapshot comes from the cache, not from a server job: " << qPrintable(requested.join(", "));
    EXPECT_EQ(serverItem(QStringLiteral("kept.txt")).versions, 1) << "an unchanged file is not sent again";
}

TEST_P(BackupServiceEndToEnd, AFailedUploadReachesTheServerOnceItCanWithoutARestart)
{
    // An outage longer than the retries of a chunk: every upload fails until the hooks are reset.
    ASSERT_TRUE(s_server->setFault(QStringLiteral("api/2/qss/upload_chunk"), kGatewayTimeout, {}, kUntilReset));
    const Tree tree{{QStringLiteral("first.txt"), "sent once the server takes it\n"},
                    {QStringLiteral("sub/second.txt"), "and this one too\n"}};
    writeTree(tree);
    m_client.addBackupPath(m_folder.path(), m_folder.path());

    ASSERT_TRUE(pollUntil([this] { return status() == kBackupIncomplete; }, kServerFollowLimit))
        << "a pass that sent nothing does not report itself completed";
    EXPECT_FALSE(serverContents(QStringLiteral("first.txt")).has_value());

    ASSERT_TRUE(s_server->resetHooks());
    expectServerFollows(tree);
    expectStoredOnce(tree);
    EXPECT_TRUE(pollUntil([this] { return status() == kBackupCompleted; }, kServerFollowLimit));
}

TEST_P(BackupServiceEndToEnd, LinksAreBackedUpAsLinksWhenFirstScannedAndWhenAddedLater)
{
    writeTree({{QStringLiteral("target.txt"), "pointed at\n"}});
    ASSERT_TRUE(QFile::link(QStringLiteral("target.txt"), m_folder.filePath(QStringLiteral("first link"))));
    m_client.addBackupPath(m_folder.path(), m_folder.path());
    EXPECT_TRUE(pollUntil([this] { return serverLinkTarget(QStringLiteral("first link")) == "target.txt"; },
                          kServerFollowLimit));

    ASSERT_TRUE(QFile::link(QStringLiteral("/outside/the/backup"), m_folder.filePath(QStringLiteral("later link"))));
    EXPECT_TRUE(pollUntil([this] { return serverLinkTarget(QStringLiteral("later link")) == "/outside/the/backup"; },
                          kServerFollowLimit));
}

// Killed while it sends (no close, nothing saved on the way out) and started
// again: the next process finishes the backup without losing or doubling a file.
TEST_P(BackupServiceEndToEnd, AServiceKilledMidPassFinishesTheBackupAfterItsRestart)
{
    const Tree tree = manyFiles();
    writeTree(tree);
    ASSERT_TRUE(s_server->setDelay(QStringLiteral("api/2/qss/upload_chunk"), kSlowChunkMilliseconds, kUntilReset));
    m_client.addBackupPath(m_folder.path(), m_folder.path());
    ASSERT_TRUE(pollUntil([&] { return serverHoldsAnyOf(tree); }, kServerFollowLimit));
    const uint pid = QDBusConnection::sessionBus().interface()->servicePid(kQBackupServiceName).value();
    ASSERT_GT(pid, 0U);
    ASSERT_EQ(::kill(pid_t(pid), SIGKILL), 0);
    ASSERT_TRUE(pollUntil([] { return !serviceRuns(); }, kServerFollowLimit));

    // The killed process's chunks still on their way reach the server whenever they do.
    ASSERT_TRUE(s_server->resetHooks());
    EXPECT_TRUE(m_client.preliminiaryTaskIsDone());
    ASSERT_TRUE(serviceRuns());
    EXPECT_TRUE(pollUntil([this] { return status() == kBackupCompleted; }, kServerFollowLimit));
    expectServerFollows(tree);
    expectStoredOnce(tree);
}

// A file the server refuses for good is logged and set aside: the other files
// go through, the backup is not reported complete, and the file is not sent
// again on later passes until it changes.
TEST_P(BackupServiceEndToEnd, AFileTheServerRefusesForGoodIsSetAsideUntilItChanges)
{
    const Tree kept{{QStringLiteral("kept.txt"), "kept\n"}, {QStringLiteral("sub/also kept.txt"), "also kept\n"}};
    const QString refused = QStringLiteral("refused.txt");
    writeTree(kept);
    writeFile(m_folder.filePath(refused), "the server does not take this one\n");
    const QJsonObject refusal{{"success", false}, {"body", QJsonObject{{"error", "File name not allowed"}}}};
    ASSERT_TRUE(s_server->setFault(QStringLiteral("api/2/qss/upload_chunk"), kBadRequest, refusal, kUntilReset,
                                   remotePathOf(refused)));
    m_client.addBackupPath(m_folder.path(), m_folder.path());
    expectServerFollows(kept);
    EXPECT_TRUE(pollUntil([this] { return status() == kBackupIncomplete; }, kServerFollowLimit));
    EXPECT_FALSE(serverItem(refused).exists);
    EXPECT_EQ(uploadsOf(refused), 1) << "refused for good: not tried again";

    // Whatever carries the next file over (a pass, or its event) passes the refused
    // one by, and the backup still is not complete without it.
    const Tree later{{QStringLiteral("later.txt"), "added later\n"}};
    writeTree(later);
    expectServerFollows(later);
    EXPECT_TRUE(pollUntil([&] { return status() == kBackupIncomplete; }, kServerFollowLimit));
    EXPECT_EQ(uploadsOf(refused), 1) << "not sent again while unchanged";

    // Changed, it goes again, and this time the server takes it.
    ASSERT_TRUE(s_server->resetHooks());
    const Tree changed{{refused, "changed, and now taken\n"}};
    writeTree(changed);
    expectServerFollows(changed);
    EXPECT_EQ(uploadsOf(refused), 1);
}

INSTANTIATE_TEST_SUITE_P(Modes, BackupServiceEndToEnd, ::testing::ValuesIn(kFollowModes),
                         [](const auto& info) { return std::string(info.param.name); });
