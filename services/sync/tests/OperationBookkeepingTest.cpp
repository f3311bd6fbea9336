// What a completed operation leaves behind: the rows of the cached remote
// snapshot, the engine's modification times, "updateUsedSpace", the
// notifications with the operation dictionary, and the removal of an
// uploaded source that asked for it.
#include "services/sync/tests/SyncServiceFixture.h"

#include "services/common/tests/SnapshotRows.h"

#include "core/sync/QVSyncOperation.h"
#include "services/sync/tests/OperationCodes.h"

#include <QDateTime>
#include <QFile>
#include <QRegularExpression>

namespace {

using Operation = std::shared_ptr<QVSyncOperation>;

// The size returns as the last column of a row and the type as the one before it: fileInfo(3) at
// "/Docs/a.txt" reads "/Docs/a.txt 2 3", and a folder reads "1 0".
QVariantMap fileInfo(qint64 size) { return {{NSFileType, NSFileTypeRegular}, {NSFileSize, size}, {NSFileModificationDate, QDateTime::fromSecsSinceEpoch(1600000000)}}; }
QVariantMap folderInfo() { return {{NSFileType, NSFileTypeDirectory}, {NSFileSize, qint64(0)}}; }

// Gives an operation in its finished state. The outcome is set by hand because the fake engine
// runs nothing.
Operation operation(qint32 type, qint32 direction, const QString& path, const QString& additionalPath = QString(),
                    const QVariantMap& options = {}, bool successful = true)
{
    auto made = QVSyncOperation::create(type, direction);
    made->setPath(path);
    made->setAdditionalPath(additionalPath);
    made->setOptions(options);
    made->setSuccessful(successful);
    return made;
}

struct BookkeepingCase {
    const char* name;
    // A function rather than a ready operation, since the home folder is known only once the
    // fixture exists, after the table is built.
    std::function<Operation(const QString& home)> operation;
    // What the engine does to its snapshot before it reports the operation done; the rows follow it.
    std::function<void(DirSnapshot&)> afterwards;
    // Rows beyond these do not fail a case, so a row that must vanish has to be named in noRows.
    QStringList rows;        // rows "<PATH> <TYPE> <SIZE>" that must be there
    QStringList noRows;      // paths that must have no row
    bool usedSpace;          // "updateUsedSpace" posted
    // Compared as a whole, so it must be complete and in sorted order.
    QStringList mtimes;      // home-relative local paths with a stored time afterwards
};

// Each test starts from the same server tree and two stored times. The tests near the end of the
// file use it through TEST_F, where GetParam() must not be called.
class OperationBookkeeping : public SyncServiceFixture, public ::testing::WithParamInterface<BookkeepingCase> {
protected:
    void SetUp() override
    {
        // Some names are near misses on purpose: "/Docsx" begins like "/Docs", and "aXb" would
        // match "a_b" if the underscore were read as a wildcard. They show whether a change to one
        // item spills over to another.
        remote.addItemAtPath("/Docs/a.txt", fileInfo(3));
        remote.addItemAtPath("/Docs/sub", folderInfo());
        remote.addItemAtPath("/Docs/sub/x.txt", fileInfo(4));
        remote.addItemAtPath("/Docs/a_b", fileInfo(5));
        remote.addItemAtPath("/Docs/aXb", fileInfo(6));
        remote.addItemAtPath("/Docsx", folderInfo());
        remote.addItemAtPath("/Docsx/b", fileInfo(7));
        remote.addItemAtPath("/Trash", folderInfo());
        remote.addItemAtPath("/Trash/t1", fileInfo(8));
        setFolders({{"/Docs", local("Docs")}, {"/Moved", local("Moved")}});
        // The folder exists on disk but "a.txt" does not; a test that needs the file creates it.
        QDir().mkpath(local("Docs"));
        start();
        QMutexLocker lock(&engine->mutex);
        // A time of 1.0 is far from that of any file written during the test, so an entry that was
        // stored anew can be told from one left alone.
        engine->mtimes.insert(local("Docs/sub"), 1.0);
        engine->mtimes.insert(local("Docs/a.txt"), 1.0);
    }

    // The cache's rows once those held back are written.
    QStringList rows() const
    {
        // Without this the database could still lack rows of operations just reported, and the
        // checks would depend on timing.
        service->writeHeldSnapshotRows();
        return snapshotRows(service->cachedSnapshotFilepath() + ".db");
    }
    bool usedSpacePosted()
    {
        QMutexLocker lock(&postedMutex);
        return posted.contains(qsync_xpc::kUpdateUsedSpaceNotification);
    }
    QStringList storedTimes() const
    {
        QMutexLocker lock(&engine->mutex);
        QStringList paths;
        // The hash has no fixed order, hence the sort below. The key is copied first because
        // remove() edits in place.
        for (auto it = engine->mtimes.cbegin(); it != engine->mtimes.cend(); ++it)
            paths << QString(it.key()).remove(home.path() + '/');
        paths.sort();
        return paths;
    }
};

TEST_P(OperationBookkeeping, LeavesRowsTimesAndNotices)
{
    const BookkeepingCase& c = GetParam();
    if (c.afterwards) {
        // The lock ends with this block. It must be free again before the report, during which the
        // service may call engine methods that take it.
        QMutexLocker lock(&engine->mutex);
        c.afterwards(*engine->remoteSnapshot);
    }
    // Made after the snapshot change and before the report, so whatever a case puts on disk is
    // there when the service looks.
    const Operation done = c.operation(home.path());
    service->syncClientDidCompleteOperation(nullptr, done.get());
    const QStringList stored = rows();
    for (const QString& row : c.rows)
        EXPECT_TRUE(stored.contains(row)) << c.name << ": no row " << qPrintable(row) << " in " << qPrintable(stored.join(", "));
    // The space after the path ends the match, so "/Docs/sub" is not found in "/Docs/sub/x.txt 2
    // 4". Escaping keeps the dot in "a.txt" literal.
    for (const QString& path : c.noRows)
        EXPECT_TRUE(stored.filter(QRegularExpression('^' + QRegularExpression::escape(path) + ' ')).isEmpty())
            << c.name << ": a row of " << qPrintable(path) << " in " << qPrintable(stored.join(", "));
    EXPECT_EQ(usedSpacePosted(), c.usedSpace) << c.name;
    EXPECT_EQ(storedTimes(), c.mtimes) << c.name;
}

using namespace operationcodes;
// In the cases below a successful delete with this option moves the rows under "/Trash" and posts
// no used space notice; one without it drops the rows and posts the notice.
const QVariantMap kTrash{{"trash", true}};
const QStringList kUntouchedTimes{"Docs/a.txt", "Docs/sub"};

// The expected times follow from the two set in SetUp(). A transfer or new folder may add its
// local path, a rename carries the folder's own time along, and a delete drops the item's time and
// those below it: deleting "/Docs" leaves none, while deleting "/Docs/sub" leaves "Docs/a.txt".
INSTANTIATE_TEST_SUITE_P(
    Operations, OperationBookkeeping,
    ::testing::Values(
        BookkeepingCase{"upload", [](const QString& h) { return operation(kSync, kUp, h + "/Docs/new.txt", "/Docs/new.txt"); },
                        [](DirSnapshot& s) { s.addItemAtPath("/Docs/new.txt", fileInfo(5)); },
                        {"/Docs/new.txt 2 5"}, {}, false, {"Docs/a.txt", "Docs/new.txt", "Docs/sub"}},
        BookkeepingCase{"download", [](const QString& h) { return operation(kSync, kDown, "/Docs/a.txt", h + "/Docs/a.txt"); },
                        nullptr, {"/Docs/a.txt 2 3"}, {}, false, kUntouchedTimes},
        BookkeepingCase{"folder rename keeps the children",
                        [](const QString&) { return operation(kRename, kUp, "/Docs/sub", "/Moved/sub"); },
                        [](DirSnapshot& s) { s.moveItemAtPath("/Docs/sub", "/Moved/sub"); },
                        {"/Moved/sub 1 0", "/Moved/sub/x.txt 2 4", "/Docs/a.txt 2 3"}, {"/Docs/sub", "/Docs/sub/x.txt"},
                        false, {"Docs/a.txt", "Moved/sub"}},
        BookkeepingCase{"delete into the trash",
                        [](const QString&) { return operation(kDelete, kUp, "/Docs/a.txt", "/Trash/a.txt", kTrash); },
                        [](DirSnapshot& s) { s.moveItemAtPath("/Docs/a.txt", "/Trash/a.txt"); }, {"/Trash/a.txt 2 3"}, {"/Docs/a.txt"}, false, {"Docs/sub"}},
        BookkeepingCase{"delete of a file that is here again (downloaded after the user removed it)",
                        [](const QString& h) {
                            // The file is closed when the function returns, before the report, and
                            // stays on disk empty. That is the only difference from the plain
                            // trash case, and it is why the time of "Docs/a.txt" is expected to
                            // remain here.
                            QFile again(h + "/Docs/a.txt");
                            again.open(QIODevice::WriteOnly);
                            return operation(kDelete, kUp, "/Docs/a.txt", "/Trash/a.txt", kTrash);
                        },
                        [](DirSnapshot& s) { s.moveItemAtPath("/Docs/a.txt", "/Trash/a.txt"); }, {"/Trash/a.txt 2 3"}, {"/Docs/a.txt"}, false,
                        kUntouchedTimes},
        BookkeepingCase{"folder into the trash without a trash path",
                        [](const QString&) { return operation(kDelete, kUp, "/Docs/sub", QString(), kTrash); },
                        [](DirSnapshot& s) { s.moveItemAtPath("/Docs/sub", "/Trash/sub"); }, {"/Trash/sub 1 0", "/Trash/sub/x.txt 2 4"}, {"/Docs/sub", "/Docs/sub/x.txt"}, false,
                        {"Docs/a.txt"}},
        BookkeepingCase{"permanent delete of a folder",
                        [](const QString&) { return operation(kDelete, kUp, "/Docs"); },
                        [](DirSnapshot& s) { s.removeItemAtPath("/Docs"); },
                        {"/Docsx 1 0", "/Docsx/b 2 7"}, {"/Docs", "/Docs/a.txt", "/Docs/sub/x.txt"}, true, {}},
        BookkeepingCase{"emptying the trash", [](const QString&) { return operation(kDelete, kUp, "/Trash/*"); },
                        [](DirSnapshot& s) {
                            s.removeItemAtPath("/Trash");
                            s.addItemAtPath("/Trash", folderInfo());
                        },
                        {"/Trash 1 0"}, {"/Trash/t1"}, true, kUntouchedTimes},
        BookkeepingCase{"a failed delete changes nothing",
                        [](const QString&) { return operation(kDelete, kUp, "/Docs/a.txt", QString(), {}, false); },
                        nullptr, {"/Docs/a.txt 2 3"}, {}, false, kUntouchedTimes},
        BookkeepingCase{"a name with pattern characters", [](const QString&) { return operation(kDelete, kUp, "/Docs/a_b"); },
                        [](DirSnapshot& s) { s.removeItemAtPath("/Docs/a_b"); }, {"/Docs/aXb 2 6"}, {"/Docs/a_b"}, true, kUntouchedTimes},
        BookkeepingCase{"new folder", [](const QString&) { return operation(kMkdir, kUp, "/Docs/new"); },
                        [](DirSnapshot& s) { s.addItemAtPath("/Docs/new", folderInfo()); },
                        {"/Docs/new 1 0"}, {}, false, {"Docs/a.txt", "Docs/new", "Docs/sub"}}),
    [](const ::testing::TestParamInfo<BookkeepingCase>& info) {
        // Test names may hold only letters, digits and underscores: "new folder" becomes
        // "new_folder". Case names must stay distinct after this change, or registration fails.
        return QString::fromLatin1(info.param.name).replace(QRegularExpression("[^A-Za-z0-9]"), "_").toStdString();
    });

class OperationNotices : public SyncServiceFixture {
protected:
    void SetUp() override
    {
        setFolders({{"/Docs", local("Docs")}});
        start();
    }
    // Returns copies in the order of posting, taken under the lock that guards the list, so a test
    // can go through them without holding it.
    QList<QPair<QString, QVariantMap>> postsNamed(const QString& name)
    {
        QMutexLocker lock(&postedMutex);
        QList<QPair<QString, QVariantMap>> found;
        for (const auto& post : std::as_const(postedInfo)) {
            if (post.first == name)
                found << post;
        }
        return found;
    }
};

TEST_F(OperationNotices, CarryTheOperationDictionary)
{
    const Operation download = operation(kSync, kDown, "/Docs/a.txt", local("Docs/a.txt"));
    service->syncClientDidStartOperation(nullptr, download.get());
    service->syncClientDidCompleteOperation(nullptr, download.get());
    // A failed operation without a second path, to show that failures are announced too and what
    // then stands in the dictionary.
    service->syncClientDidCompleteOperation(nullptr, operation(kMkdir, kUp, "/Docs/n", QString(), {}, false).get());
    const QVariantMap expected{{"path", "/Docs/a.txt"}, {"additionalPath", local("Docs/a.txt")}, {"type", 1u},
                               {"direction", 2u}, {"successful", true}, {"options", QVariantMap()}};
    const auto started = postsNamed(qsync_xpc::kDidStartOperationNotification);
    const auto completed = postsNamed(qsync_xpc::kDidCompleteOperationNotification);
    ASSERT_EQ(started.size(), 1);
    EXPECT_EQ(started[0].second.value("operation").toMap(), expected);
    ASSERT_EQ(completed.size(), 2);
    EXPECT_EQ(completed[0].second.value("operation").toMap(), expected);
    const QVariantMap withoutAdditionalPath = completed[1].second.value("operation").toMap();
    // The operation was made with a null string. A missing key would give an invalid variant with
    // another type, so this shows that the key is present and holds a string.
    EXPECT_EQ(withoutAdditionalPath.value("additionalPath").typeId(), QMetaType::QString);
    EXPECT_FALSE(withoutAdditionalPath.value("additionalPath").isNull());
    EXPECT_EQ(withoutAdditionalPath.value("successful"), false);
}

TEST_F(OperationNotices, AnnounceOnlyBatchesOfTransfers)
{
    // An empty batch and a batch of deletes must both stay silent; only the three downloads are
    // announced, so exactly one notice is expected.
    service->syncClientSubmittedOperations(nullptr, 0, kUp, kSync);
    service->syncClientSubmittedOperations(nullptr, 4, kUp, kDelete);
    service->syncClientSubmittedOperations(nullptr, 3, kDown, kSync);
    const auto submitted = postsNamed(qsync_xpc::kDidSubmittedOperationsNotification);
    ASSERT_EQ(submitted.size(), 1);
    EXPECT_EQ(submitted[0].second.value("submit_operation").toMap(),
              (QVariantMap{{"count", 3ull}, {"type", 1u}, {"direction", 2u}}));
}

// Only the staged item itself goes, once its upload (which ends after its
// children's) succeeded; an item inside a staged folder stays for the folder.
TEST_F(OperationNotices, RemoveAnUploadedSourceOnlyWhenAskedAndDone)
{
    struct Case {
        const char* item;
        // An invalid value means the option is left out altogether, which is a different case from
        // false.
        QVariant removeAfterUpload;
        bool successful;
        bool stays;
    };
    // The order counts: "Staged/inner.txt" creates the folder that the last case reports, and its
    // own check must come before that folder goes. The last case also shows that a folder is
    // removed with its contents.
    const Case cases[] = {{"asked.txt", true, true, false},       {"not-asked.txt", false, true, true},
                          {"failed.txt", true, false, true},      {"no-option.txt", QVariant(), true, true},
                          {"Staged/inner.txt", true, true, true}, {"Staged", true, true, false}};
    const QString staging = service->uploadingDir();
    for (const Case& c : cases) {
        const QString source = staging + u'/' + QString::fromUtf8(c.item);
        QDir().mkpath(QFileInfo(source).absolutePath());
        // "Staged" is already a folder by its turn and cannot be opened as a file.
        if (!QFileInfo(source).isDir()) {
            QFile file(source);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        }
        QVariantMap options;
        if (c.removeAfterUpload.isValid())
            options.insert("removeAfterUpload", c.removeAfterUpload);
        service->syncClientDidCompleteOperation(
            nullptr, operation(kSync, kUp, source, QString("/Docs/") + c.item, options, c.successful).get());
        // Checked straight after the report, so the removal has to be finished when the call
        // returns.
        EXPECT_EQ(QFileInfo::exists(source), c.stays) << c.item;
    }
}

// An upload that sent nothing because only the server's copy changed (the
// file here is still as the last transfer left it) keeps that transfer's
// record, digest and all: the server's copy comes down over the file later.
TEST_F(OperationBookkeeping, AnUploadThatSentNothingKeepsTheRecordOfTheLastTransfer)
{
    QFile file(local("Docs/a.txt"));
    // Writing the file gives it the present time on disk. If the service recorded it again, the
    // stored time would no longer be the 1.0 from SetUp().
    ASSERT_TRUE(file.open(QIODevice::WriteOnly) && file.write("as sent before") > 0);
    file.close();
    {
        QMutexLocker lock(&engine->mutex);
        engine->digests.insert(local("Docs/a.txt"), "digest of the last transfer");
    }
    const Operation skipped = operation(kSync, kUp, local("Docs/a.txt"), "/Docs/a.txt");
    // This mark is what sets the operation apart from a normal successful upload of the same file.
    skipped->mergeUserInfo({{kQVOperationNoOp, true}});
    service->syncClientDidCompleteOperation(nullptr, skipped.get());
    // Taken only after the report, since the service may need the same lock while it handles one.
    QMutexLocker lock(&engine->mutex);
    EXPECT_EQ(engine->mtimes.value(local("Docs/a.txt")), 1.0);
    EXPECT_EQ(engine->digests.value(local("Docs/a.txt")), "digest of the last transfer");
}

// A folder's pass that found the folder gone here and from the server
// (renamed away on both sides meanwhile) ends well and made nothing: it
// leaves no row, which the next start would read as an item of the server.
TEST_F(OperationBookkeeping, APassOfAnItemTheTreeDoesNotHoldLeavesNoRow)
{
    // The operation counts as successful, yet no item was added to the snapshot for it. Success
    // alone must not be enough to write a row.
    const Operation done = operation(kSync, kUp, local("Docs/gone"), "/Docs/gone");
    service->syncClientDidCompleteOperation(nullptr, done.get());
    const QStringList stored = rows();
    EXPECT_TRUE(stored.filter(QRegularExpression("^/Docs/gone ")).isEmpty()) << qPrintable(stored.join(", "));
    // Guards against a pass for the wrong reason: an empty or unreadable cache would also have no
    // row for "/Docs/gone".
    EXPECT_TRUE(stored.contains("/Docs/a.txt 2 3")) << qPrintable(stored.join(", "));
}

// The rows of completed uploads are written together a moment later; close() writes those still
// held before it marks a clean end.
TEST_F(OperationBookkeeping, UploadRowsFollowAMomentLaterAndCloseWritesThem)
{
    const auto upload = [this](const QString& name) {
        {
            // The inner block frees the lock before the report. The item has to be in the snapshot
            // by then, because the row is made from what the snapshot holds.
            QMutexLocker lock(&engine->mutex);
            engine->remoteSnapshot->addItemAtPath("/Docs/" + name, fileInfo(5));
        }
        const Operation done = operation(kSync, kUp, home.path() + "/Docs/" + name, "/Docs/" + name);
        service->syncClientDidCompleteOperation(nullptr, done.get());
    };
    // Reads the database directly instead of through rows(), which would write the held rows
    // itself and hide whether the service does so.
    const auto written = [this](const QString& name) {
        return snapshotRows(service->cachedSnapshotFilepath() + ".db").contains("/Docs/" + name + " 2 5");
    };
    upload("late.txt");
    // Polls for up to 20 seconds, and nothing here asks for the write, so only the service's own
    // delayed write can satisfy it.
    EXPECT_TRUE(platform::testing::waitUntil([&] { return written("late.txt"); }, std::chrono::seconds(20)));
    upload("last.txt");
    // Called right after the report, with no wait between. The next line reads once without
    // polling, so the row must be on disk when close() returns.
    service->close();
    EXPECT_TRUE(written("last.txt"));
}

} // namespace
