// The service program, started by the test bus, keeping two folders in sync
// with a real devserver: the first pass of a folder that holds files on both
// sides deletes nothing and leaves both trees equal, later local changes
// follow, a missing local folder leaves the server untouched, and the cached
// remote snapshot loses no remote change when the process is killed.
#include "interfaces/SyncContract.h"
#include "services/sync/tests/LocalTree.h"
#include "services/sync/tests/ServiceSignIn.h"
#include "services/sync/tests/SyncServiceBus.h"

#include "services/common/tests/SnapshotRows.h"

#include "devserver/testsupport/SuiteServer.h"
#include "platform/bus/DistributedNotificationCenter.h"
#include "platform/paths/Paths.h"
#include "platform/settings/SettingsDomain.h"
#include "platform/testsupport/SavedSettingsDomain.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>
#include <QScopeGuard>
#include <QTemporaryDir>

#include <algorithm>
#include <csignal>
#include <map>
#include <optional>

#include <sys/types.h>
#include <sys/xattr.h>

namespace {

using devserver::testing::HttpParams;
using namespace syncbus;

const QString kExtraCAFileVariable = QStringLiteral("QV_EXTRA_CA_FILE");
const QString kDidCompleteOperation = QStringLiteral("com.veltranic.QuarnDrive-Vask.kQSyncVaskDDidCompleteOperaion");
constexpr uint kDirectionDownload = 2;
constexpr auto kFollowLimit = std::chrono::seconds(60);
// Change lists are asked for every second, so remote changes reach the cache soon.
constexpr int kChangeListDelaySeconds = 1;


using platform::testing::passToActivatedServices;

bool setAttribute(const QString& path, const char* name, const QString& value)
{
    const QByteArray full = QByteArray("user.") + name;
    const QByteArray bytes = value.toUtf8();
    return ::setxattr(QFile::encodeName(path).constData(), full.constData(), bytes.constData(), size_t(bytes.size()), 0) == 0;
}

class SyncServiceEndToEnd : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        devserver::testing::DevServerProcess::Options options;
        options.nextRequestDelaySeconds = kChangeListDelaySeconds;
        s_server.start(options);
    }
    static void TearDownTestSuite()
    {
        passToActivatedServices(kExtraCAFileVariable, QString());
        s_server.stop();
    }

    void SetUp() override
    {
        ASSERT_TRUE(s_server.error().isEmpty()) << qPrintable(s_server.error());
        ASSERT_TRUE(QDBusConnection::sessionBus().isConnected()) << "the test needs a session bus";
        ASSERT_TRUE(serviceIsGone()) << "a service left by an earlier test does not end";
        m_savedDomain.save();
        m_token = signInForTheServices(*s_server, m_domain, QStringLiteral("sync-e2e-computer"),
                                       [](QVariantMap& settings) { settings.remove("QSyncVaskD"); });
        ASSERT_FALSE(m_token.isEmpty());
        // Every test starts without a cached remote tree.
        QDir(platform::paths::applicationSupport() + "/QuarnSync Vask").removeRecursively();
        ASSERT_TRUE(passToActivatedServices(kExtraCAFileVariable, s_server->caFile()));
    }

    void TearDown() override
    {
        if (serviceRuns()) {
            const QVariantMap folders = replyOf<QVariantMap>([&](auto reply) { m_client.allPathsInSync(reply); });
            for (auto it = folders.cbegin(); it != folders.cend(); ++it)
                m_client.removeSyncPath(it.key());
        }
        endService(m_client);
        QDir(platform::paths::applicationSupport() + "/QuarnSync Vask").removeRecursively();
        m_savedDomain.restore();
    }

    devserver::testing::HttpClient server() const
    {
        auto client = s_server->client();
        client.addHeader("Authorization: Bearer " + m_token.toStdString());
        return client;
    }

    void upload(const QString& remotePath, const QByteArray& contents) const
    {
        const auto reply = server().postBytes("api/2/qss/upload_chunk",
            {{"filepath", remotePath.toStdString()}, {"offset", "0"}, {"eof", "true"}, {"mtime", "1600000000"}},
            contents.toStdString());
        ASSERT_EQ(reply.status, 200) << reply.body;
    }

    std::optional<QByteArray> serverContents(const QString& remotePath) const
    {
        const auto reply = server().get("api/2/qss/download", HttpParams{{"filepath", remotePath.toStdString()}});
        return reply.status == 200 ? std::optional<QByteArray>(QByteArray::fromStdString(reply.body)) : std::nullopt;
    }

    bool serverHolds(const QString& remoteFolder, const Tree& tree) const
    {
        for (const auto& [path, contents] : tree) {
            if (serverContents(remoteFolder + '/' + path) != contents)
                return false;
        }
        return true;
    }

    // Both sides hold exactly the tree: nothing more locally, everything on the server.
    void expectInSync(const QString& remoteFolder, const QString& localFolder, const Tree& tree)
    {
        const auto inSync = [&] { return localTree(localFolder) == tree && serverHolds(remoteFolder, tree); };
        EXPECT_TRUE(platform::testing::waitUntil(inSync, kFollowLimit)) << qPrintable(remoteFolder);
        for (const auto& [path, contents] : tree)
            EXPECT_EQ(serverContents(remoteFolder + '/' + path).value_or("<missing>"), contents) << qPrintable(path);
        EXPECT_EQ(localTree(localFolder).size(), tree.size()) << qPrintable(localFolder);
    }

    void startAndWaitUntilReady()
    {
        EXPECT_FALSE(m_client.uploadingDir().isEmpty());
        ASSERT_TRUE(serviceRuns());
        ASSERT_TRUE(platform::testing::waitUntil(
            [this] { return menuBarStatus(m_client) == qsyncstatus::syncStatusCompleted; }, kFollowLimit));
    }

    // The calls the service made of one kind, by the item they were about. The
    // test's own calls carry an Authorization header, the service's never do.
    QMap<QString, int> serviceCalls(const QString& path) const
    {
        QMap<QString, int> calls;
        for (const QJsonValue& value : s_server->admin("requests", {}, false).json().value("requests").toArray()) {
            const QJsonObject request = value.toObject();
            if (request.value("path").toString() == path && !request.value("authorization").toBool())
                ++calls[request.value("filepath").toString()];
        }
        return calls;
    }
    int changePolls() const { return serviceCalls("/api/1/qss/updates").value(QString()); }

    // The paths of the service's pending operations.
    QStringList pendingPaths()
    {
        QStringList paths;
        for (const QVariant& operation : replyOf<QVariantList>([&](auto reply) { m_client.allPendingOperations(reply); }))
            paths << operation.toMap().value("path").toString();
        return paths;
    }

    // Starts the service with the remote folder "/<name>" holding the tree,
    // synced to the local folder of that name; returns the local folder.
    QString syncedFolder(const QString& name, const Tree& tree)
    {
        const QString remoteFolder = '/' + name;
        for (const auto& [path, contents] : tree)
            upload(remoteFolder + '/' + path, contents);
        const QString local = m_home.filePath(name);
        startAndWaitUntilReady();
        m_client.addSyncPath(remoteFolder, local);
        expectInSync(remoteFolder, local, tree);
        return local;
    }

    QString cacheDatabase() const { return platform::paths::applicationSupport() + "/QuarnSync Vask/remote_snap.db"; }
    bool cacheHolds(const QString& remotePath) const
    {
        return !snapshotRows(cacheDatabase()).filter(QRegularExpression("^" + QRegularExpression::escape(remotePath) + " ")).isEmpty();
    }

    static inline devserver::testing::SuiteServer s_server;
    platform::SettingsDomain m_domain{platform::kQuarnDomain};
    platform::testing::SavedSettingsDomain m_savedDomain{m_domain};
    QString m_token;
    QSyncXPCClient m_client;
    QTemporaryDir m_home;
};

} // namespace

TEST_F(SyncServiceEndToEnd, TwoFoldersSyncFirstWithoutDeletingThenFollowLocalChanges)
{
    // One folder holds files on both sides, one name on both with other contents (both are
    // kept); the other exists only on the server, and its local folder does not exist yet.
    upload("/One/server.txt", "from the server\n");
    upload("/One/sub/deep.txt", "deep on the server\n");
    upload("/One/both.txt", "older, on the server\n");
    upload("/Two/two.txt", "the second folder\n");
    const QString one = m_home.filePath("One");
    const QString two = m_home.filePath("Sync/Two");
    writeLocal(one + "/local.txt", "from this computer\n");
    writeLocal(one + "/sub/mine.txt", "local, in the shared subfolder\n");
    writeLocal(one + "/both.txt", "newer, on this computer\n");

    startAndWaitUntilReady();
    m_client.addSyncPath("/One", one);
    m_client.addSyncPath("/Two", two);

    // The server's both.txt is kept beside this computer's as a conflict copy named after this computer.
    QString copy;
    ASSERT_TRUE(platform::testing::waitUntil([&] {
        for (const auto& [path, contents] : localTree(one)) {
            if (path.startsWith("both (conflicted copy ") && path.endsWith(").txt"))
                copy = path;
        }
        return !copy.isEmpty();
    }, kFollowLimit));
    Tree treeOne{{"server.txt", "from the server\n"}, {"sub/deep.txt", "deep on the server\n"},
                 {"local.txt", "from this computer\n"}, {"sub/mine.txt", "local, in the shared subfolder\n"},
                 {"both.txt", "newer, on this computer\n"}, {copy, "older, on the server\n"}};
    const Tree treeTwo{{"two.txt", "the second folder\n"}};
    expectInSync("/One", one, treeOne);
    expectInSync("/Two", two, treeTwo);

    // Added, modified, deleted, renamed on this computer.
    writeLocal(one + "/added.txt", "added later\n");
    writeLocal(one + "/local.txt", "from this computer, changed\n");
    ASSERT_TRUE(QFile::remove(one + "/sub/mine.txt"));
    ASSERT_TRUE(QFile::rename(one + "/both.txt", one + "/sub/renamed.txt"));
    treeOne["added.txt"] = "added later\n";
    treeOne["local.txt"] = "from this computer, changed\n";
    treeOne.erase("sub/mine.txt");
    treeOne.erase("both.txt");
    treeOne["sub/renamed.txt"] = "newer, on this computer\n";
    expectInSync("/One", one, treeOne);
    EXPECT_TRUE(platform::testing::waitUntil(
        [this] { return !serverContents("/One/sub/mine.txt") && !serverContents("/One/both.txt"); }, kFollowLimit));
}

TEST_F(SyncServiceEndToEnd, DownloadedFilesDeletedOrRenamedHereLeaveTheServerToo)
{
    upload("/Down/gone.txt", "deleted here\n");
    upload("/Down/old name.txt", "renamed here\n");
    upload("/Down/sub/deep.txt", "deleted in a downloaded folder\n");
    upload("/Down/sub/moved.txt", "renamed in a downloaded folder\n");
    const QString local = m_home.filePath("Down");
    startAndWaitUntilReady();
    m_client.addSyncPath("/Down", local);
    Tree tree{{"gone.txt", "deleted here\n"}, {"old name.txt", "renamed here\n"},
              {"sub/deep.txt", "deleted in a downloaded folder\n"}, {"sub/moved.txt", "renamed in a downloaded folder\n"}};
    expectInSync("/Down", local, tree);

    ASSERT_TRUE(QFile::remove(local + "/gone.txt"));
    ASSERT_TRUE(QFile::rename(local + "/old name.txt", local + "/new name.txt"));
    ASSERT_TRUE(QFile::remove(local + "/sub/deep.txt"));
    ASSERT_TRUE(QFile::rename(local + "/sub/moved.txt", local + "/sub/renamed.txt"));
    tree.erase("gone.txt");
    tree.erase("old name.txt");
    tree.erase("sub/deep.txt");
    tree.erase("sub/moved.txt");
    tree["new name.txt"] = "renamed here\n";
    tree["sub/renamed.txt"] = "renamed in a downloaded folder\n";
    expectInSync("/Down", local, tree);
    EXPECT_TRUE(platform::testing::waitUntil([this] {
        return !serverContents("/Down/gone.txt") && !serverContents("/Down/old name.txt")
            && !serverContents("/Down/sub/deep.txt") && !serverContents("/Down/sub/moved.txt");
    }, kFollowLimit));
}

// The service leaves out the file events of its own downloads, but not an
// edit the user makes the moment a download has ended: that edit goes up.
TEST_F(SyncServiceEndToEnd, AFileEditedTheMomentItIsDownloadedReachesTheServer)
{
    const QString local = syncedFolder("Fresh", {{"file.txt", "first version\n"}});

    bool downloaded = false;
    auto& center = platform::DistributedNotificationCenter::defaultCenter();
    const auto observer = center.addObserver(kDidCompleteOperation, QString(), [&](const platform::Notification& notice) {
        const QVariantMap operation = notice.userInfo.value("operation").toMap();
        downloaded = downloaded || (operation.value("path") == "/Fresh/file.txt" && operation.value("successful").toBool()
                                    && operation.value("direction").toUInt() == kDirectionDownload);
    });
    const auto unobserve = qScopeGuard([&] { center.removeObserver(observer); });
    upload("/Fresh/file.txt", "changed on the server\n");
    ASSERT_TRUE(platform::testing::waitUntil(
        [&] { return downloaded && localTree(local) == Tree{{"file.txt", "changed on the server\n"}}; }, kFollowLimit));
    writeLocal(local + "/file.txt", "edited here at once\n");
    expectInSync("/Fresh", local, {{"file.txt", "edited here at once\n"}});
}

// Through the service program and the real file system: a moved folder and
// a copied file with non-ASCII names reach their destinations, the move's
// original goes once the server holds it; so does an item the main
// application stages itself.
TEST_F(SyncServiceEndToEnd, FilesBroughtInReachTheirDestinations)
{
    const QString desk = m_home.filePath(QStringLiteral("Schreibtisch ☃"));
    writeLocal(desk + QStringLiteral("/Fotos ä/bild.jpg"), "jpeg bytes\n");
    writeLocal(desk + QStringLiteral("/Fotos ä/tief/noch.jpg"), "deeper\n");
    writeLocal(desk + QStringLiteral("/Grüße.txt"), "copied\n");
    startAndWaitUntilReady();
    const QString uploading = m_client.uploadingDir();

    m_client.moveLocalFile(desk + QStringLiteral("/Fotos ä"), QStringLiteral("/Dokumente ☃"));
    m_client.copyLocalFile(desk + QStringLiteral("/Grüße.txt"), QStringLiteral("/Dokumente ☃/Post"));
    // As the main application stages an item itself, then tells the service.
    m_client.pauseUploadingFSEvent();
    const QString placed = uploading + "/placed.txt";
    writeLocal(placed, "placed by the application\n");
    ASSERT_TRUE(setAttribute(placed, "com.veltranic.quarnspace_destinationPath", QStringLiteral("/Dokumente ☃")));
    m_client.resumeUploadingFSEvent();
    m_client.localSnapshotChanged(uploading, false);

    const Tree expected{{QStringLiteral("Fotos ä/bild.jpg"), "jpeg bytes\n"},
                        {QStringLiteral("Fotos ä/tief/noch.jpg"), "deeper\n"},
                        {QStringLiteral("Post/Grüße.txt"), "copied\n"},
                        {"placed.txt", "placed by the application\n"}};
    EXPECT_TRUE(platform::testing::waitUntil([&] { return serverHolds(QStringLiteral("/Dokumente ☃"), expected); }, kFollowLimit));
    EXPECT_TRUE(platform::testing::waitUntil([&] { return !QFileInfo::exists(desk + QStringLiteral("/Fotos ä")); }, kFollowLimit))
        << "the moved folder goes once the server holds it";
    EXPECT_EQ(localTree(desk), Tree({{QStringLiteral("Grüße.txt"), "copied\n"}})) << "a copy leaves its original";
}

// While paused, nothing goes either way: new local files, small and one of
// several chunks, and a file new on the server wait as pending work, and
// neither a change poll that succeeds nor anything else lets them go. After
// the resume each arrives, and each once.
TEST_F(SyncServiceEndToEnd, PauseHoldsBackEveryTransferUntilTheResume)
{
    constexpr int kChunkSize = 1'000'000;
    const QString local = m_home.filePath("Held");
    writeLocal(local + "/before.txt", "there before the pause\n");
    ASSERT_TRUE(m_domain.update([](QVariantMap& domain) {
        domain.insert("QSyncVaskD", QVariantMap{{"chunkSize", qint64(kChunkSize)}});
    }));
    startAndWaitUntilReady();
    m_client.addSyncPath("/Held", local);
    Tree tree{{"before.txt", "there before the pause\n"}};
    expectInSync("/Held", local, tree);
    ASSERT_TRUE(platform::testing::waitUntil([&] { return pendingPaths().isEmpty(); }, kFollowLimit));

    m_client.pause();
    ASSERT_TRUE(s_server->resetHooks()) << "the request list starts empty";
    const QByteArray large(kChunkSize * 5 / 2, 'L'); // three chunks
    tree["large.bin"] = large;
    for (const char* name : {"a.txt", "b.txt", "c.txt"}) {
        tree[name] = QByteArray("small ") + name;
        writeLocal(local + '/' + name, tree[name]);
    }
    writeLocal(local + "/large.bin", large);
    upload("/Held/from server.txt", "new on the server\n");
    tree["from server.txt"] = "new on the server\n";

    // The service has all of it as work, and goes on polling the change list meanwhile.
    const QStringList expectedWork{local + "/a.txt", local + "/b.txt", local + "/c.txt", local + "/large.bin",
                                   "/Held/from server.txt"};
    const auto allPending = [&] {
        const QStringList pending = pendingPaths();
        return std::all_of(expectedWork.cbegin(), expectedWork.cend(), [&](const QString& path) { return pending.contains(path); });
    };
    ASSERT_TRUE(platform::testing::waitUntil(allPending, kFollowLimit)) << qPrintable(pendingPaths().join(", "));
    const int polls = changePolls();
    ASSERT_TRUE(platform::testing::waitUntil([&] { return changePolls() >= polls + 2; }, kFollowLimit));
    EXPECT_TRUE(serviceCalls("/api/2/qss/upload_chunk").isEmpty()) << "an upload went while paused";
    EXPECT_TRUE(serviceCalls("/api/2/qss/download").isEmpty()) << "a download went while paused";
    EXPECT_FALSE(QFileInfo::exists(local + "/from server.txt"));
    EXPECT_EQ(menuBarStatus(m_client), qsyncstatus::syncStatusPause);

    m_client.resumeSync();
    expectInSync("/Held", local, tree);
    const QMap<QString, int> chunks = serviceCalls("/api/2/qss/upload_chunk");
    const QMap<QString, int> once{{"/Held/a.txt", 1}, {"/Held/b.txt", 1}, {"/Held/c.txt", 1}, {"/Held/large.bin", 3}};
    EXPECT_EQ(chunks, once);
    EXPECT_EQ(serviceCalls("/api/2/qss/download").value("/Held/from server.txt"), 1);
}

// The service process ends while a moved file's upload is on its way: the
// next process uploads the file waiting in the uploading folder, and only
// then does the original go; the move does not end as a copy.
TEST_F(SyncServiceEndToEnd, AMoveInFlightSurvivesARestart)
{
    const QString original = m_home.filePath(QStringLiteral("Schreibtisch/Reise ä.txt"));
    writeLocal(original, "moved across a restart\n");
    startAndWaitUntilReady();
    const QString staged = m_client.uploadingDir() + QStringLiteral("/Reise ä.txt");
    ASSERT_TRUE(s_server->resetHooks());
    ASSERT_TRUE(s_server->setHang("api/2/qss/upload_chunk"));

    m_client.moveLocalFile(original, QStringLiteral("/Reisen"));
    const auto uploadArrived = [&] {
        return serviceCalls("/api/2/qss/upload_chunk").value(QStringLiteral("/Reisen/Reise ä.txt")) > 0;
    };
    ASSERT_TRUE(platform::testing::waitUntil(uploadArrived, kFollowLimit)) << "the upload is on its way and held";
    EXPECT_TRUE(QFileInfo::exists(original));
    ASSERT_EQ(::kill(pid_t(servicePid()), SIGKILL), 0);
    ASSERT_TRUE(platform::testing::waitUntil([] { return !serviceRuns(); }, std::chrono::seconds(20)));
    ASSERT_TRUE(s_server->resetHooks()) << "the held call is cut";
    EXPECT_TRUE(QFileInfo::exists(original)) << "nothing went before the server held it";
    EXPECT_TRUE(QFileInfo::exists(staged));

    startAndWaitUntilReady();
    EXPECT_TRUE(platform::testing::waitUntil(
        [&] { return serverContents(QStringLiteral("/Reisen/Reise ä.txt")) == QByteArray("moved across a restart\n"); },
        kFollowLimit));
    EXPECT_TRUE(platform::testing::waitUntil([&] { return !QFileInfo::exists(original); }, kFollowLimit))
        << "the original goes once the server holds the file";
    EXPECT_TRUE(platform::testing::waitUntil([&] { return !QFileInfo::exists(staged); }, kFollowLimit));
}

// A moved item's upload is held part-way; meanwhile the user changes the
// original, or leaves it. The original stays while the server does not hold
// all of the item, a folder's while any of its files is still on its way;
// once all is there, an original left as it was goes, and a changed one stays
// with the change.
TEST_F(SyncServiceEndToEnd, AMovesOriginalGoesOnlyWhenTheServerHoldsItAllAsItStands)
{
    // A file as the tree {"": contents}, a folder as its files.
    const auto below = [](const QString& item, const QString& relative) {
        return relative.isEmpty() ? item : item + '/' + relative;
    };
    const auto itemTree = [](const QString& item) {
        const QFileInfo info(item);
        if (info.isDir())
            return localTree(item);
        QFile file(item);
        return file.open(QIODevice::ReadOnly) ? Tree{{"", file.readAll()}} : Tree{};
    };
    const struct {
        const char* what;
        QString name;
        Tree contents;
        QString held;  // the file of the item whose upload is held
        Tree changes;  // written into the original while it is held
        bool stays;
    } cases[] = {
        {"a file edited", QStringLiteral("Bericht ä.txt"), {{"", "as moved\n"}}, "", {{"", "edited afterwards\n"}}, true},
        {"a folder that gains a file", QStringLiteral("Fotos ä"), {{"a.jpg", "a\n"}, {"b.jpg", "b\n"}}, "b.jpg",
         {{"neu.jpg", "added afterwards\n"}}, true},
        {"a folder left as it was", QStringLiteral("Alben"), {{"a.jpg", "a\n"}, {"tief/b.jpg", "b\n"}}, "tief/b.jpg",
         {}, false},
    };
    startAndWaitUntilReady();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const QString original = m_home.filePath(QStringLiteral("Schreibtisch/") + c.name);
        const QString remote = QStringLiteral("/Umzug/") + c.name;
        const QString staged = m_client.uploadingDir() + '/' + c.name;
        for (const auto& [relative, contents] : c.contents)
            writeLocal(below(original, relative), contents);
        ASSERT_TRUE(s_server->resetHooks());
        const QString held = below(remote, c.held);
        ASSERT_EQ(s_server->admin("hang", {{"path", "api/2/qss/upload_chunk"}, {"filepath", held}, {"count", 1}}).status, 200);

        m_client.moveLocalFile(original, QStringLiteral("/Umzug"));
        ASSERT_TRUE(platform::testing::waitUntil(
            [&] { return serviceCalls("/api/2/qss/upload_chunk").value(held) > 0; }, kFollowLimit))
            << "the upload is on its way and held";
        for (const auto& [relative, contents] : c.contents) {
            if (relative == c.held)
                continue;
            EXPECT_TRUE(platform::testing::waitUntil(
                [&] { return serverContents(below(remote, relative)) == contents; }, kFollowLimit));
        }
        EXPECT_EQ(itemTree(original), c.contents) << "nothing goes while part of it is on its way";
        Tree changed = c.contents;
        for (const auto& [relative, contents] : c.changes) {
            writeLocal(below(original, relative), contents);
            changed[relative] = contents;
        }

        ASSERT_TRUE(s_server->resetHooks()) << "the held call is cut, and sent again";
        for (const auto& [relative, contents] : c.contents)
            EXPECT_TRUE(platform::testing::waitUntil(
                [&] { return serverContents(below(remote, relative)) == contents; }, kFollowLimit))
                << "the server holds the item as it was moved";
        EXPECT_TRUE(platform::testing::waitUntil([&] { return !QFileInfo::exists(staged); }, kFollowLimit))
            << "the uploaded copy goes after the original's turn";
        EXPECT_EQ(itemTree(original), c.stays ? changed : Tree{});
    }
}

TEST_F(SyncServiceEndToEnd, AMissingLocalFolderLeavesTheServerUntouched)
{
    const QString local = syncedFolder("Kept", {{"a.txt", "stays on the server\n"}});
    ASSERT_TRUE(closeAndWait(m_client));

    // The folder is gone (a disk not mounted) when the next process starts.
    ASSERT_TRUE(QDir(local).removeRecursively());
    EXPECT_FALSE(m_client.uploadingDir().isEmpty());
    const auto offlinePaths = [this] {
        const QVariantMap info = statusReply(m_client).value("info").toMap();
        return info.value(qsyncstatus::syncStatusStarted).toMap().value("offline_paths").toStringList();
    };
    EXPECT_TRUE(platform::testing::waitUntil([&] { return offlinePaths() == QStringList{local}; }, kFollowLimit));
    EXPECT_FALSE(QFileInfo::exists(local)) << "an offline folder is not made again empty";
    EXPECT_EQ(serverContents("/Kept/a.txt").value_or("<missing>"), QByteArray("stays on the server\n"));
}

TEST_F(SyncServiceEndToEnd, NoRemoteChangeIsLostWhenTheProcessIsKilled)
{
    startAndWaitUntilReady();
    upload("/Remote/first.txt", "before the kill\n");
    ASSERT_TRUE(platform::testing::waitUntil([this] { return cacheHolds("/Remote/first.txt"); }, kFollowLimit));

    ASSERT_EQ(::kill(pid_t(servicePid()), SIGKILL), 0);
    ASSERT_TRUE(platform::testing::waitUntil([] { return !serviceRuns(); }, std::chrono::seconds(20)));
    upload("/Remote/second.txt", "while no service ran\n");

    startAndWaitUntilReady();
    EXPECT_TRUE(platform::testing::waitUntil([this] { return cacheHolds("/Remote/second.txt"); }, kFollowLimit));
    EXPECT_TRUE(cacheHolds("/Remote/first.txt"));
}

// The other computer overwrites a file keeping its size and time; this
// process reads the change and ends before it fetched it. Size and time then
// tell the next process nothing: it fetches what the list said had changed.
TEST_F(SyncServiceEndToEnd, AChangeReadButNotFetchedBeforeAKillComesDownAfterIt)
{
    const QString local = syncedFolder("Same Size", {{"file.txt", "first contents\n"}});
    ASSERT_TRUE(s_server->resetHooks());
    ASSERT_TRUE(s_server->setHang("api/2/qss/download", 100));
    upload("/Same Size/file.txt", "other contents\n");
    const auto fetchArrived = [&] { return serviceCalls("/api/2/qss/download").value("/Same Size/file.txt") > 0; };
    ASSERT_TRUE(platform::testing::waitUntil(fetchArrived, kFollowLimit)) << "the fetch is on its way and held";
    ASSERT_EQ(::kill(pid_t(servicePid()), SIGKILL), 0);
    ASSERT_TRUE(platform::testing::waitUntil([] { return !serviceRuns(); }, std::chrono::seconds(20)));
    ASSERT_TRUE(s_server->resetHooks()) << "the held call is cut";
    ASSERT_EQ(localTree(local)["file.txt"], "first contents\n");

    startAndWaitUntilReady();
    expectInSync("/Same Size", local, {{"file.txt", "other contents\n"}});
}

TEST_F(SyncServiceEndToEnd, TwoClientsSeeOneEngineAndItsPendingWork)
{
    upload("/Shared/old.txt", "to be renamed\n");
    upload("/Shared/keep.txt", "to be downloaded\n");
    // The tray application and the file-manager extension, each on its own bus connection.
    QSyncXPCClient& tray = m_client;
    QSyncXPCClient extension;
    startAndWaitUntilReady();

    // Work that the tray starts while it holds the engine paused.
    tray.pause();
    tray.renameFile("/Shared/old.txt", "/Shared/new.txt");
    const QString downloads = m_home.filePath("Downloads");
    ASSERT_TRUE(QDir().mkpath(downloads));
    tray.downloadFile("/Shared/keep.txt", downloads);
    const auto operationTypes = [&] {
        QMap<QString, uint> types;
        const QVariantList items = replyOf<QVariantList>([&](auto reply) {
            extension.contentOfDirectoryAtPath("/Shared", false, false, reply);
        });
        for (const QVariant& item : items) {
            const QVariantMap map = item.toMap();
            types.insert(map.value("DirSnapshotNodePathKey").toString(), map.value("kQVOperation").toMap().value("type").toUInt());
        }
        return types;
    };
    const QMap<QString, uint> expected{{"/Shared/keep.txt", 1u}, {"/Shared/old.txt", 2u}};
    EXPECT_TRUE(platform::testing::waitUntil([&] { return operationTypes() == expected; }, kFollowLimit))
        << "the extension sees the tray's pending work";
    EXPECT_TRUE(replyOf<bool>([&](auto reply) { extension.pendingOperationOnRemotePath("/Shared/keep.txt", reply); }));
    EXPECT_EQ(menuBarStatus(extension), qsyncstatus::syncStatusPause);

    // The extension resumes the one engine: the tray's work gets done.
    extension.resumeSync();
    const auto done = [&] {
        return replyOf<QVariantList>([&](auto reply) { tray.allPendingOperations(reply); }).isEmpty() &&
               serverContents("/Shared/new.txt") == QByteArray("to be renamed\n") &&
               localTree(downloads) == Tree{{"keep.txt", "to be downloaded\n"}};
    };
    EXPECT_TRUE(platform::testing::waitUntil(done, kFollowLimit));
    EXPECT_FALSE(replyOf<bool>([&](auto reply) { extension.pendingOperationOnRemotePath("/Shared/keep.txt", reply); }));
    EXPECT_NE(menuBarStatus(tray), qsyncstatus::syncStatusPause);
}
