// What the service does with the engine's reports: the start and completion
// notifications, the bookkeeping of deletes on its snapshot copy and on the
// backup service's cache database, snapshot changes, and when that cache is
// trusted at all.
#include "services/restore/tests/RestoreServiceFixture.h"

#include "interfaces/QRestoreServiceName.h"
#include "services/common/tests/SnapshotRows.h"

#include "core/net/tests/QtPrinters.h"
#include "core/sync/QVSyncOperation.h"

#include <sqlite3.h>

namespace {

using Operation = QVSyncOperation;

// Starts the service on a cache file written beforehand, then calls its engine callbacks directly.
// Results are checked in two places that have to agree: the service's own snapshot and the rows of
// the cache database.
class RestoreBookkeeping : public RestoreServiceFixture {
protected:
    void SetUp() override
    {
        // The remote folder /b is a file on this computer: the kind must come from the snapshot.
        localClash = home.filePath("b");
        QFile clash(localClash);
        ASSERT_TRUE(clash.open(QIODevice::WriteOnly));
        remoteItems = {{localClash, NSFileTypeDirectory}, {localClash + "/in", NSFileTypeRegular},
                       {"/c", NSFileTypeDirectory}, {"/c/x", NSFileTypeRegular}, {"/f.txt", NSFileTypeRegular}};
        QDir().mkpath(home.filePath(".local/share/QBackupD"));
        // The cache is written before startService() so that it is there when the service starts,
        // and its rows are the baseline for the tests that expect no change.
        ASSERT_TRUE(makeSnapshot()->writeToFile(service->cachedSnapshotFilepath(), "backup"));
        rowsBefore = rows();
        service->startService();
        // Drops whatever start-up announced, so the tests can count notifications from zero.
        posted.clear();
    }

    // The rows of the items of the test (not of the folders above the local clash).
    QStringList rows() const
    {
        QStringList ours;
        // A row is the path, a space and numbers. Matching the clash with a following space or
        // slash takes "<clash> 1 7" and "<clash>/in 2 7" but not a neighbour whose name merely
        // begins the same way.
        for (const QString& row : snapshotRows(service->cachedSnapshotDatabasePath())) {
            if (row.startsWith("/c") || row.startsWith("/f") || row.startsWith(localClash + ' ')
                || row.startsWith(localClash + '/'))
                ours << row;
        }
        return ours;
    }

    void complete(const QString& path, const QVariantMap& options, bool successful)
    {
        const auto operation = Operation::create(Operation::kTypeDelete, Operation::kDirectionUpload);
        operation->setPath(path);
        operation->setOptions(options);
        operation->setSuccessful(successful);
        // The service gets a plain pointer to an operation owned by this function, and the tests
        // look at the results as soon as it returns, so the bookkeeping has to be finished within
        // the call.
        service->syncClientDidCompleteOperation(nullptr, operation.get());
    }

    bool inServiceSnapshot(const QString& path) { return service->remoteSnapshotAttributes(path).has_value(); }

    QString localClash;
    QStringList rowsBefore;
};

} // namespace

TEST_F(RestoreBookkeeping, ADeleteOfEverythingRemovesTheItemAndWhatItHeld)
{
    // The item "in" below the clash has to vanish with it, although the local item of that name is
    // a file. In the remaining rows the first number is 1 for a folder and 2 for a file.
    complete(localClash, {{"delete_type", "all"}}, true);
    EXPECT_EQ(rows(), (QStringList{"/c 1 7", "/c/x 2 7", "/f.txt 2 7"}));
    EXPECT_FALSE(inServiceSnapshot(localClash));
    complete("/f.txt", {{"delete_type", "all"}}, true);
    EXPECT_EQ(rows(), (QStringList{"/c 1 7", "/c/x 2 7"}));
    EXPECT_TRUE(inServiceSnapshot("/c/x"));
}

TEST_F(RestoreBookkeeping, OnlyADeleteThatRemovedTheItemChangesTheCache)
{
    // The first case has the options of a full delete and differs only in having failed; the
    // others succeed but do not ask for everything to go. As no case may change anything, they can
    // share one service and one baseline.
    const struct {
        const char* name;
        QVariantMap options;
        bool successful;
    } unchanged[] = {
        {"failed", {{"delete_type", "all"}}, false},
        {"versions only", {{"delete_type", "versions"}, {"versions_paths", QStringList{"/f.txt#1"}}}, true},
        {"the newest version only", {{"delete_type", "last"}}, true},
        {"no options", {}, true},
    };
    for (const auto& c : unchanged) {
        SCOPED_TRACE(c.name);
        complete("/f.txt", c.options, c.successful);
        EXPECT_EQ(rows(), rowsBefore);
        EXPECT_TRUE(inServiceSnapshot("/f.txt"));
    }
}

TEST_F(RestoreBookkeeping, EmptyingAFolderKeepsTheFolder)
{
    complete("/c/*", {}, true);
    EXPECT_EQ(rows(), (QStringList{"/c 1 7", "/f.txt 2 7", localClash + " 1 7", localClash + "/in 2 7"}));
    EXPECT_TRUE(inServiceSnapshot("/c"));
    EXPECT_FALSE(inServiceSnapshot("/c/x"));
}

TEST_F(RestoreBookkeeping, EveryOperationIsAnnouncedAtItsStartAndAfterItsBookkeeping)
{
    const auto operation = Operation::create(Operation::kTypeFileDownload, Operation::kDirectionDownload);
    operation->setPath("/f.txt#2");
    operation->setAdditionalPath("/restore/f.txt");
    service->syncClientDidStartOperation(nullptr, operation.get());
    complete("/f.txt", {{"delete_type", "all"}}, true);
    ASSERT_EQ(posted.size(), 2);
    EXPECT_EQ(posted[0].first, kQRestoreVaskDDidStartOperaion);
    // The whole dictionary is compared, so an additional key would fail the test. At the start
    // "successful" is still false.
    EXPECT_EQ(posted[0].second,
              (QVariantMap{{"operation", QVariantMap{{"path", "/f.txt#2"}, {"additionalPath", "/restore/f.txt"},
                                                     {"type", quint32(6)}, {"direction", quint32(2)},
                                                     {"successful", false}}}}));
    EXPECT_EQ(posted[1].first, kQRestoreVaskDDidCompleteOperaion);
    EXPECT_EQ(posted[1].second.value("operation").toMap().value("successful"), true);
}

TEST_F(RestoreBookkeeping, SnapshotChangesAnnounceTheirDictionariesOnly)
{
    // The string in the middle is dropped and the order of the rest is kept. An empty list is
    // still announced, but with an empty dictionary that has no "updates" key.
    service->remoteSnapshotChanged({QVariantMap{{"type", "add"}}, QString("not an update"), QVariantMap{{"type", "delete"}}});
    service->remoteSnapshotChanged({});
    ASSERT_EQ(posted.size(), 2);
    EXPECT_EQ(posted[0].first, kQRestoreVaskDRemoteSnapshotUpdated);
    EXPECT_EQ(posted[0].second,
              (QVariantMap{{"updates", QVariantList{QVariantMap{{"type", "add"}}, QVariantMap{{"type", "delete"}}}}}));
    EXPECT_EQ(posted[1].second, QVariantMap());
}

TEST_F(RestoreBookkeeping, TheCacheIsReadOnlyAfterAnOrderlySave)
{
    // The cache as SetUp() left it is accepted first, so the refusal below can only be due to the
    // changed status.
    const auto cached = service->getCachedSnapshot();
    ASSERT_TRUE(cached);
    EXPECT_FALSE(cached->attributesOfItemAtPath("/c/x").isEmpty());

    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(QFile::encodeName(service->cachedSnapshotDatabasePath()).constData(), &db), SQLITE_OK);
    // A save that never finished leaves its mark.
    ASSERT_EQ(sqlite3_exec(db, "UPDATE STATUS SET Status = 2", nullptr, nullptr, nullptr), SQLITE_OK);
    // Closed before the service reads the file again, so this connection cannot get in its way.
    sqlite3_close(db);
    EXPECT_FALSE(service->getCachedSnapshot());
    // The cursor is answered even though the snapshot itself is refused.
    EXPECT_EQ(service->getCachedSnapshotCursor(), 1);
}
