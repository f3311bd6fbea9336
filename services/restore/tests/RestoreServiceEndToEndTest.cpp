// The restore service program, started by the test bus, restoring what the
// real backup service backed up to a real devserver: files, folders and older
// versions, byte for byte, into a folder of the test's choice; deletes of
// versions and of whole files with the backup service's cache kept in step;
// the undelete of a file marked as deleted; and the cache trusted only after
// an orderly save.
#include "interfaces/BackupContract.h"
#include "services/common/tests/SnapshotRows.h"
#include "services/restore/tests/BackedUpFolder.h"

#include "platform/bus/DistributedNotificationCenter.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QTemporaryDir>

#include <sqlite3.h>

namespace {

using namespace restoree2e;
using devserver::testing::ServerItemState;

const QString kBackupSettingsKey = BackedUpFolder::kBackupSettingsKey;
constexpr auto kFollowLimit = BackedUpFolder::kFollowLimit;
constexpr auto kStopLimit = BackedUpFolder::kStopLimit;

using Tree = BackedUpFolder::Tree;

// The backed-up folder: what each test restores or deletes is its own.
const Tree kBackedUp{
    {"report.txt", "the report, as backed up\n"},
    {"photos/a.jpg", QByteArray(70000, 'a')},
    {"photos/b.jpg", "b\n"},
    {"photos/deep/c.txt", "two levels down\n"},
    {"versions.txt", "version one\n"},
    {"gone.txt", "deleted here, kept marked on the server\n"},
    {"delete-versions.txt", "first\n"},
    {"delete-all.txt", "all of it goes\n"},
    {"delete-fails.txt", "the server refuses\n"},
};
// Later contents: each makes one more version on the server.
const QList<std::pair<QString, QByteArray>> kLaterVersions{
    {"versions.txt", "version two, longer than the first\n"},
    {"delete-versions.txt", "second\n"},
    {"delete-versions.txt", "third\n"},
};

// One backup, one server and one client serve the whole suite, while googletest builds a new
// object, with its own destination folder and notification lists, for each test. Changes on the
// server therefore outlast the test that made them.
class RestoreServiceEndToEnd : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // The client is made only when the backup succeeded. On an error s_client stays null, and
        // the first assertion in SetUp ends each test before anything reaches it.
        s_backup.setUp();
        if (s_backup.error().isEmpty())
            s_client = std::make_unique<QRestoreXPCClient>();
    }

    static void TearDownTestSuite()
    {
        s_backup.tearDown();
        s_client.reset();
    }

    static QString serviceFolder() { return BackedUpFolder::serviceFolder(); }

    // The observers are in place before the service is asked for anything, so a test cannot miss a
    // start or completion it causes. TearDown runs even after a fatal failure here.
    void SetUp() override
    {
        ASSERT_TRUE(s_backup.error().isEmpty()) << qPrintable(s_backup.error());
        ASSERT_TRUE(m_destination.isValid());
        ASSERT_TRUE(s_server->resetHooks());
        auto& center = platform::DistributedNotificationCenter::defaultCenter();
        m_observer = center.addObserver(kQRestoreVaskDDidCompleteOperaion, QString(),
                                        [this](const platform::Notification& n) {
                                            m_completed << n.userInfo.value("operation").toMap();
                                        });
        m_startObserver = center.addObserver(kQRestoreVaskDDidStartOperaion, QString(),
                                             [this](const platform::Notification& n) {
                                                 m_started << n.userInfo.value("operation").toMap();
                                             });
        ASSERT_TRUE(startedService());
    }

    void TearDown() override
    {
        // Both callbacks hold this object's address, so they have to go before googletest destroys
        // the object; the next test registers its own.
        platform::DistributedNotificationCenter::defaultCenter().removeObserver(m_observer);
        platform::DistributedNotificationCenter::defaultCenter().removeObserver(m_startObserver);
    }

    static QString local(const QString& relative) { return s_backup.local(relative); }
    static QString remote(const QString& relative) { return s_backup.remote(relative); }

    static std::optional<QByteArray> serverContents(const QString& relative, bool isVersion = false)
    {
        return s_backup.serverContents(relative, isVersion);
    }

    static QString statusOf(QRestoreXPCClient& client)
    {
        return replyOf<QVariantMap>([&](auto reply) { client.getBackupStatus(reply); }).value("status").toString();
    }

    // The service answers and its start-up is over: it reached "Started" (its engine holds
    // the remote snapshot), and maybe the engine's later statuses since.
    static bool startedService()
    {
        using namespace qbackupstatus;
        // The empty string belongs here: a store reports it before a first status is set, and
        // statusOf returns it when no answer comes in time. Waiting for a status outside this
        // list, not for Started itself, also accepts a service that has already moved on.
        const QStringList startingUp{QString(), qbackupdStatusNotReady, qbackupdStatusBootStrapping,
                                     qbackupdStatusLoadingRemoteSnapshot, qbackupdStatusRetrivingRemoteSnapshot};
        return s_client->preliminiaryTaskIsDone()
               && pollUntil([&] { return !startingUp.contains(statusOf(*s_client)); }, kFollowLimit);
    }

    static bool closeService()
    {
        // Waits until the name has left the bus, so that the next call starts a new process and
        // does not reach the one that is ending.
        s_client->close();
        return pollUntil([] { return !serviceRuns(kQRestoreServiceName); }, kStopLimit);
    }

    // Waits for the completion of the operation of that type on that path.
    QVariantMap completion(qint32 type, const QString& path)
    {
        // Each poll searches the whole list and takes nothing out, so completions may arrive in
        // any order and be asked for later; the last match wins. On a timeout the expectation
        // below fails, and the empty map returned reads as not successful. The tests use type 1
        // for a download, 3 for a delete, 6 for a version restore and 7 for an unmark.
        QVariantMap found;
        pollUntil([&] {
            for (const QVariantMap& operation : std::as_const(m_completed)) {
                if (operation.value("type").toInt() == type && operation.value("path").toString() == path)
                    found = operation;
            }
            return !found.isEmpty();
        }, kFollowLimit);
        EXPECT_FALSE(found.isEmpty()) << "no completion of type " << type << " on " << qPrintable(path);
        return found;
    }

    static QStringList cacheRows()
    {
        return snapshotRows(serviceFolder() + QStringLiteral("/remote_snap.db"));
    }

    static bool cacheHolds(const QString& relative)
    {
        // A row is expected to begin with the path and a space. The space ends the match at the
        // full name: without it, a row for "photos/b.jpg.old" would count as one for
        // "photos/b.jpg".
        const QString prefix = remote(relative) + u' ';
        const QStringList rows = cacheRows();
        return std::any_of(rows.cbegin(), rows.cend(), [&](const QString& row) { return row.startsWith(prefix); });
    }

    static void setCacheStatus(int status)
    {
        // Writes to the database behind the service's back, so call it only between closeService
        // and startedService. The statement has no WHERE and sets the status in each row of the
        // table.
        sqlite3* db = nullptr;
        sqlite3_open(QFile::encodeName(serviceFolder() + "/remote_snap.db").constData(), &db);
        const QByteArray sql = QByteArray("UPDATE STATUS SET Status = ") + QByteArray::number(status);
        EXPECT_EQ(sqlite3_exec(db, sql.constData(), nullptr, nullptr, nullptr), SQLITE_OK);
        sqlite3_close(db);
    }

    static bool snapshotJobRequested()
    {
        // The server's own record of requests tells where the snapshot came from: a call to
        // job_status means the service turned to the server for it, and its absence means the
        // cache was read.
        const QJsonArray requests =
            s_server->admin(QStringLiteral("requests"), {}, false).json().value(QStringLiteral("requests")).toArray();
        return std::any_of(requests.begin(), requests.end(), [](const QJsonValue& request) {
            return request.toObject().value(QStringLiteral("path")).toString() == QStringLiteral("/api/2/qss/job_status");
        });
    }

    static inline BackedUpFolder s_backup{kBackedUp, kLaterVersions, QStringLiteral("gone.txt")};
    static inline devserver::testing::SuiteServer& s_server = s_backup.server;
    static inline platform::SettingsDomain& s_domain = s_backup.domain;
    static inline std::unique_ptr<QRestoreXPCClient> s_client;

    QTemporaryDir m_destination;
    QList<QVariantMap> m_completed;
    QList<QVariantMap> m_started;
    platform::DistributedNotificationCenter::ObserverToken m_observer = 0;
    platform::DistributedNotificationCenter::ObserverToken m_startObserver = 0;
};

} // namespace

TEST_F(RestoreServiceEndToEnd, RestoresAFileAFolderAndAnOlderVersionByteForByte)
{
    const QString into = m_destination.path();
    s_client->downloadFile(remote("report.txt"), into);
    s_client->downloadFile(remote("photos"), into);
    const QStringList versions = serverVersionPaths(s_server->dataFolder(), remote("versions.txt"));
    // versions.txt was backed up once and changed once, hence two versions. The oldest comes
    // first, so the restored contents have to be those of kBackedUp and not of kLaterVersions.
    ASSERT_EQ(versions.size(), 2);
    s_client->restoreVersion(versions.first(), into, "versions (first).txt");

    EXPECT_TRUE(completion(1, remote("report.txt")).value("successful").toBool());
    EXPECT_TRUE(completion(1, remote("photos")).value("successful").toBool());
    EXPECT_TRUE(completion(6, versions.first()).value("successful").toBool());
    EXPECT_EQ(readFile(into + "/report.txt"), kBackedUp.at("report.txt"));
    for (const QString& photo : {QStringLiteral("photos/a.jpg"), QStringLiteral("photos/b.jpg"), QStringLiteral("photos/deep/c.txt")})
        EXPECT_EQ(readFile(into + u'/' + photo), kBackedUp.at(photo)) << qPrintable(photo);
    EXPECT_EQ(readFile(into + "/versions (first).txt"), kBackedUp.at("versions.txt"));
    EXPECT_TRUE(std::any_of(m_started.cbegin(), m_started.cend(), [&](const QVariantMap& operation) {
        return operation.value("path") == versions.first() && operation.value("type").toInt() == 6
               && operation.value("direction").toInt() == 2 && !operation.value("successful").toBool();
    })) << "the start is announced too";
}

TEST_F(RestoreServiceEndToEnd, AFileInTheWayIsKeptBesideTheRestoredOne)
{
    const QString into = m_destination.path();
    ASSERT_TRUE(writeFile(into + "/report.txt", "the user's own, newer file\n"));
    s_client->downloadFile(remote("report.txt"), into);
    // The restore counts as successful although the name was taken: the user's file keeps its
    // name, and the restored one gets a number before the extension.
    EXPECT_TRUE(completion(1, remote("report.txt")).value("successful").toBool());
    EXPECT_EQ(readFile(into + "/report.txt"), QByteArray("the user's own, newer file\n"));
    EXPECT_EQ(readFile(into + "/report 1.txt"), kBackedUp.at("report.txt"));
}

TEST_F(RestoreServiceEndToEnd, AHostilePathIsRefusedAndNothingLeavesTheFolder)
{
    // The target is one level below the temporary folder, so a ".." that got through would drop
    // its file into m_destination, where the checks below can see it.
    const QString into = m_destination.path() + "/inside";
    ASSERT_TRUE(QDir().mkpath(into));
    // The path resolves to report.txt, which the server does hold, so a refusal comes from the
    // ".." and not from a missing file.
    s_client->downloadFile(remote("photos/../report.txt"), into);
    s_client->restoreVersion(serverVersionPaths(s_server->dataFolder(), remote("versions.txt")).first(), into,
                             "../escaped.txt");
    // Calls are served in order: once this one is done, the two above were refused.
    s_client->downloadFile(remote("photos/b.jpg"), into);
    EXPECT_TRUE(completion(1, remote("photos/b.jpg")).value("successful").toBool());
    EXPECT_FALSE(QFile::exists(m_destination.path() + "/escaped.txt"));
    EXPECT_FALSE(QFile::exists(m_destination.path() + "/report.txt"));
    EXPECT_EQ(QDir(into).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), QStringList{"b.jpg"});
    EXPECT_TRUE(std::none_of(m_started.cbegin(), m_started.cend(), [](const QVariantMap& operation) {
        return operation.value("path").toString().contains("..") || operation.value("additionalPath").toString().contains("..");
    }));
}

TEST_F(RestoreServiceEndToEnd, AMarkedFileIsUnmarkedThenRestored)
{
    const QString into = m_destination.path();
    // One call leads to two operations on the same path, the unmark (7) and then the download (1);
    // each announces its own completion.
    s_client->unmarkDeletedFile(remote("gone.txt"), into);
    EXPECT_TRUE(completion(7, remote("gone.txt")).value("successful").toBool());
    EXPECT_TRUE(completion(1, remote("gone.txt")).value("successful").toBool());
    EXPECT_EQ(readFile(into + "/gone.txt"), kBackedUp.at("gone.txt"));
    EXPECT_FALSE(ServerItemState::read(s_server->dataFolder(), remote("gone.txt")).deletedMark);
}

TEST_F(RestoreServiceEndToEnd, DeletesOfVersionsKeepTheFileAndADeleteOfAllRemovesItsRow)
{
    const QString file = remote("delete-versions.txt");
    QStringList versions = serverVersionPaths(s_server->dataFolder(), file);
    // The list is read once and kept as the reference: first, second, third. Deleting the last
    // leaves mid(0, 2), first and second, with "second" current; deleting the first then leaves
    // mid(1, 1), second alone.
    ASSERT_EQ(versions.size(), 3);
    ASSERT_TRUE(cacheHolds("delete-versions.txt"));
    // The newest version: the one before becomes current.
    s_client->deleteFile(file, {versions.last()});
    EXPECT_TRUE(completion(3, file).value("successful").toBool());
    EXPECT_EQ(serverVersionPaths(s_server->dataFolder(), file), versions.mid(0, 2));
    EXPECT_EQ(serverContents("delete-versions.txt").value_or("<missing>"), QByteArray("second\n"));
    // Some of the older ones.
    m_completed.clear();
    s_client->deleteFile(file, {versions.first()});
    // Both deletes have type 3 and the same path. Had m_completed not been cleared, this would
    // return at once with the earlier completion, before the second delete was done.
    EXPECT_TRUE(completion(3, file).value("successful").toBool());
    EXPECT_EQ(serverVersionPaths(s_server->dataFolder(), file), versions.mid(1, 1));
    EXPECT_TRUE(cacheHolds("delete-versions.txt")) << "the file itself stays";

    ASSERT_TRUE(cacheHolds("delete-all.txt"));
    s_client->deleteFileAndAllVersion(remote("delete-all.txt"));
    EXPECT_TRUE(completion(3, remote("delete-all.txt")).value("successful").toBool());
    EXPECT_FALSE(ServerItemState::read(s_server->dataFolder(), remote("delete-all.txt")).exists);
    EXPECT_FALSE(cacheHolds("delete-all.txt"));
    // The marker key tells an answer that is empty, the expected one, from no answer yet.
    QVariantMap info{{"unset", true}};
    s_client->remoteFileInfo(remote("delete-all.txt"), [&](const QVariantMap& r) { info = r; });
    EXPECT_TRUE(pollUntil([&] { return !info.contains("unset"); }, kStopLimit));
    EXPECT_TRUE(info.isEmpty()) << "gone from the engine's snapshot too";
}

TEST_F(RestoreServiceEndToEnd, AFailedDeleteLeavesTheCacheAsItWas)
{
    ASSERT_TRUE(s_server->setFault(QStringLiteral("api/1/qss/delete"), 500, {}, -1));
    const QStringList before = cacheRows();
    s_client->deleteFileAndAllVersion(remote("delete-fails.txt"));
    EXPECT_FALSE(completion(3, remote("delete-fails.txt")).value("successful").toBool());
    EXPECT_EQ(cacheRows(), before);
    EXPECT_TRUE(ServerItemState::read(s_server->dataFolder(), remote("delete-fails.txt")).exists);
}

TEST_F(RestoreServiceEndToEnd, BackedUpPathsFromTheBackupSettings)
{
    const QString folder = s_backup.folder.path();
    // Reads the current settings and replaces just the one key, so the rest of the backup settings
    // survive. refreshConfig then has the running service take up the change.
    const auto setSets = [](const QVariantMap& sets) {
        s_domain.update([&](QVariantMap& domain) {
            QVariantMap backup = domain.value(kBackupSettingsKey).toMap();
            backup.insert(QStringLiteral("backuppedPaths"), sets);
            domain.insert(kBackupSettingsKey, backup);
        });
        s_client->refreshConfig();
    };
    setSets({{folder, folder}});
    // Matching goes by whole path components: a path below the folder counts, a sibling whose name
    // merely begins with the same text does not, and neither does the parent.
    EXPECT_TRUE(s_client->isPathBackupped(folder + "/photos/deep/c.txt"));
    EXPECT_FALSE(s_client->isPathBackupped(folder + "-sibling/x"));
    EXPECT_FALSE(s_client->isPathBackupped(QFileInfo(folder).path()));
    setSets({{"/", "/"}});
    EXPECT_TRUE(s_client->isPathBackupped(folder + "-sibling/x"));
    // The settings are shared by the suite, so the test's sets are not left behind.
    setSets({});
}

TEST_F(RestoreServiceEndToEnd, TheCacheIsTrustedOnlyAfterAnOrderlySave)
{
    ASSERT_TRUE(closeService());
    // Written after the service has stopped, so nothing it saves on closing can replace the value.
    // Here 2 stands for a cache whose save was not finished, and 1 below for a finished one.
    setCacheStatus(2);
    ASSERT_TRUE(s_server->resetHooks());
    ASSERT_TRUE(startedService());
    EXPECT_TRUE(snapshotJobRequested()) << "an unfinished cache is not read; the snapshot comes from the server";

    ASSERT_TRUE(closeService());
    setCacheStatus(1);
    // Cleared between the stop and the start: the job request seen in the first half would
    // otherwise still be in the record.
    ASSERT_TRUE(s_server->resetHooks());
    ASSERT_TRUE(startedService());
    EXPECT_FALSE(snapshotJobRequested()) << "a cache saved in order is read";
    EXPECT_EQ(statusOf(*s_client), qbackupstatus::qbackupdStatusStarted);
    // The entry of the bootstrapping phase is still in the reply once the status is Started, with
    // an empty task list.
    const QVariantMap status = replyOf<QVariantMap>([](auto reply) { s_client->getBackupStatus(reply); });
    EXPECT_EQ(status.value("info").toMap().value(qbackupstatus::qbackupdStatusBootStrapping).toMap(),
              (QVariantMap{{"tasks_status", QVariantList()}}));
}
