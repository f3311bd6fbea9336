// The service program as a user meets it, with the settings a new user has
// (passes repeat, a quarter of an hour apart): two chosen folders, each
// followed from the start and after a restart; a pause that holds through the
// notices that arrive meanwhile; and a history that shows every upload
// session, those that file-system events started included.
#include "services/backup/tests/BackupServiceFixture.h"
#include "services/backup/tests/ServiceBusReplies.h"

#include "core/history/DataAccess.h"
#include "core/history/HistoryStore.h"
#include "platform/bus/DistributedNotificationCenter.h"

#include <QJsonArray>
#include <QJsonObject>

namespace {

using namespace backupe2e;
using servicebus::serviceRuns;

// The default pause between passes: no pass comes while a test waits.
constexpr FollowMode kNewUsersSettings{"NewUsersSettings", true, 900, false};
constexpr int kUntilReset = -1;
constexpr int kSlowChunkMilliseconds = 300;
constexpr int kFilesOfALongPass = 30;
// How long a paused backup is watched for chunks it must not send.
constexpr auto kPausedWatch = std::chrono::seconds(5);
const QString kSpaceLimitChanged = QStringLiteral("spaceLimitStatusChanged");
const QString kSpaceLimitObject = QStringLiteral("qss");
const QString kUploadChunkPath = QStringLiteral("/api/2/qss/upload_chunk");

class BackupServiceJourney : public BackupServiceFixture {
protected:
    const FollowMode& followMode() const override { return kNewUsersSettings; }
    // One file at a time, so a pause leaves at most one chunk on its way.
    QVariantMap extraBackupSettings() const override { return {{QStringLiteral("maxParallelUpload"), 1}}; }

    QString setPath(const QString& name) const { return m_folder.filePath(name); }

    void chooseFolders(const QStringList& names)
    {
        QStringList paths;
        for (const QString& name : names)
            paths << setPath(name);
        m_client.setBackupPaths(paths);
    }

    bool statusIs(const QString& wanted) { return status() == wanted; }

    int chunksSent() const
    {
        const QJsonArray requests =
            s_server->admin(QStringLiteral("requests"), {}, false).json().value(QStringLiteral("requests")).toArray();
        return int(std::count_if(requests.begin(), requests.end(), [](const auto& request) {
            return request.toObject().value(QStringLiteral("path")) == kUploadChunkPath;
        }));
    }

    // The history's sessions of a set, as the history pane reads them.
    QList<BackupSetData> sessionsOf(const QString& name) const
    {
        HistoryStore store;
        if (!store.open(DataAccess::applicationSupportDirectory() + QStringLiteral("/%1.sqlite").arg(DataAccess::kStoreName)))
            return {};
        platform::Error error;
        HistoryStore::Filter filter;
        filter.path = setPath(name);
        QList<BackupSetData> sessions;
        for (const HistoryStore::Row& row : store.select(filter, &error).value_or(QList<HistoryStore::Row>()))
            sessions << row.values;
        return sessions;
    }

    // The server holds the tree and the pass that sent it has ended.
    void expectBackedUp(const Tree& tree)
    {
        expectServerFollows(tree);
        EXPECT_TRUE(pollUntil([this] { return statusIs(kBackupCompleted); }, kServerFollowLimit));
    }
};

// Passes off: after the first pass only file-system events send anything.
class BackupServiceEventHistory : public BackupServiceJourney {
protected:
    static constexpr FollowMode kEventsOnly{"EventsOnly", false, 900, true};
    const FollowMode& followMode() const override { return kEventsOnly; }
};

} // namespace

TEST_F(BackupServiceJourney, EveryChosenFolderIsFollowedFromTheStartAndAfterARestart)
{
    const Tree chosen{{QStringLiteral("first/a.txt"), "in the first folder\n"},
                      {QStringLiteral("second/b.txt"), "in the second folder\n"}};
    writeTree(chosen);
    EXPECT_TRUE(m_client.preliminiaryTaskIsDone());
    ASSERT_TRUE(pollUntil([this] { return statusIs(kBackupIdle); }, kServerFollowLimit));
    chooseFolders({QStringLiteral("first"), QStringLiteral("second")});
    expectBackedUp(chosen);

    // Long before the next pass: only a watch on each folder carries these over.
    const Tree added{{QStringLiteral("first/added.txt"), "added to the first\n"},
                     {QStringLiteral("second/added.txt"), "added to the second\n"}};
    writeTree(added);
    expectServerFollows(added);

    // A new process over the stored selection watches both folders from its start.
    m_client.close();
    ASSERT_TRUE(pollUntil([] { return !serviceRuns(); }, kServerFollowLimit));
    EXPECT_TRUE(m_client.preliminiaryTaskIsDone());
    ASSERT_TRUE(serviceRuns());
    ASSERT_TRUE(pollUntil([this] { return statusIs(kBackupCompleted); }, kServerFollowLimit));
    const Tree afterRestart{{QStringLiteral("first/later.txt"), "after the restart, first\n"},
                            {QStringLiteral("second/later.txt"), "after the restart, second\n"}};
    writeTree(afterRestart);
    expectServerFollows(afterRestart);
}

TEST_F(BackupServiceEventHistory, EveryUploadSessionReachesTheHistoryWhateverStartedIt)
{
    writeTree({{QStringLiteral("first/a.txt"), "first pass\n"}, {QStringLiteral("second/b.txt"), "first pass\n"}});
    chooseFolders({QStringLiteral("first"), QStringLiteral("second")});
    expectBackedUp({{QStringLiteral("first/a.txt"), "first pass\n"}, {QStringLiteral("second/b.txt"), "first pass\n"}});
    ASSERT_TRUE(pollUntil([this] { return !sessionsOf(QStringLiteral("second")).isEmpty(); }, kServerFollowLimit))
        << "the first pass is recorded";
    const qsizetype passSessions = sessionsOf(QStringLiteral("second")).size();

    const Tree byEvents{{QStringLiteral("second/c.txt"), "sent because a file appeared\n"},
                        {QStringLiteral("second/d.txt"), "and another\n"}};
    writeTree(byEvents);
    expectBackedUp(byEvents);
    const auto recorded = [&] {
        const QList<BackupSetData> sessions = sessionsOf(QStringLiteral("second"));
        return sessions.size() > passSessions && sessions.last().added_or_modified() >= 1
               && sessions.last().diffsize() > 0;
    };
    EXPECT_TRUE(pollUntil(recorded, kServerFollowLimit)) << "the uploads the events started are a session of their own";
    const QList<BackupSetData> sessions = sessionsOf(QStringLiteral("second"));
    qint64 sent = 0;
    for (qsizetype index = passSessions; index < sessions.size(); ++index)
        sent += sessions[index].added_or_modified();
    EXPECT_EQ(sent, qint64(byEvents.size()));
}

TEST_F(BackupServiceJourney, APauseHoldsThroughNoticesUntilTheUserResumes)
{
    Tree tree;
    for (int index = 0; index < kFilesOfALongPass; ++index)
        tree[QStringLiteral("first/f%1.txt").arg(index)] = "file " + QByteArray::number(index) + '\n';
    writeTree(tree);
    ASSERT_TRUE(s_server->setDelay(QStringLiteral("api/2/qss/upload_chunk"), kSlowChunkMilliseconds, kUntilReset));
    chooseFolders({QStringLiteral("first")});
    ASSERT_TRUE(pollUntil([this] { return chunksSent() > 0; }, kServerFollowLimit));

    m_client.pause();
    // The notices a tray application and the server send while the user's pause holds.
    auto& center = platform::DistributedNotificationCenter::defaultCenter();
    ASSERT_FALSE(center.postNotification(kSpaceLimitChanged, kSpaceLimitObject, {{QStringLiteral("spaceLimit"), false}}));
    // A call with a reply after the notice: the service has handled the notice when it answers.
    EXPECT_TRUE(m_client.isPaused());
    EXPECT_EQ(status(), kBackupPaused);

    const int atPause = chunksSent();
    const bool sentMore = pollUntil([&] { return chunksSent() > atPause + 1; }, kPausedWatch);
    EXPECT_FALSE(sentMore) << "a paused backup sends no more than the chunk already on its way";
    EXPECT_TRUE(m_client.isPaused());
    EXPECT_FALSE(serverHolds(tree));

    m_client.resumeBackup();
    ASSERT_TRUE(s_server->resetHooks());
    expectBackedUp(tree);
}
