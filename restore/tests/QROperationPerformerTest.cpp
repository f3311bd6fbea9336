/*
 * Exercises QROperationPerformer on a scripted service, in both directions between the service and
 * the application. The static helpers are run over tables of inputs and expected results. The
 * other tests put a client on the scripted service and a performer on that client: notifications
 * are fed in by calling the performer directly and seen through a delegate that writes them down,
 * while outgoing requests are read from the service's own log. Both logs are compared as whole
 * lists, so an extra, missing or reordered entry fails as well.
 */
#include "restore/QROperationPerformer.h"

#include "interfaces/BackupContract.h"
#include "restore/QNeoRestoreClient.h"
#include "restore/tests/ScriptedRestoreService.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

using namespace std::chrono_literals;

namespace {

// Records what reaches the delegate, with the paths as they were during the call.
class RecordingDelegate : public QROperationPerformerDelegate {
public:
    QStringList calls;
    void operationDidStart(QVSyncOperation& operation) override { record("start", operation); }
    void operationDidComplete(QVSyncOperation& operation) override { record("complete", operation); }
    void applyRemoteSnapshotUpdates(const QVariantList& updates) override
    {
        calls << QStringLiteral("updates %1").arg(updates.size());
    }

private:
    // The operation is turned into text at once, because its paths may read differently after the
    // call. An empty additional path leaves a trailing space, as in "complete 3 /u/a.txt ".
    void record(const QString& what, const QVSyncOperation& operation)
    {
        // The two paths go into one arg() call, which fills both markers in a single pass. With
        // separate calls a "%4" inside the first path would be taken for the marker of the second.
        calls << QStringLiteral("%1 %2 %3 %4").arg(what).arg(operation.type()).arg(operation.path(),
                                                                                    operation.additionalPath());
    }
};

} // namespace

TEST(OperationPerformer, TurnsDictionariesBackIntoOperations)
{
    struct Case {
        const char* name;
        QVariant dictionary;
        // When false, a null result is expected and the fields below are not looked at.
        bool made;
        qint32 type, direction;
        QString path, additionalPath;
        bool successful;
        QVariantMap options;
    };
    // Missing keys give 0, an empty string or false; only a variant that is no dictionary gives no
    // operation. The value 2^40 does not fit the 32-bit type and has to read as 0.
    const Case cases[] = {
        {"complete", QVariantMap{{"path", "/a"}, {"additionalPath", "/b"}, {"type", 6u}, {"direction", 2u},
                                 {"successful", true}, {"options", QVariantMap{{"delete_type", "all"}}}},
         true, 6, 2, "/a", "/b", true, {{"delete_type", "all"}}},
        {"no type, direction or success", QVariantMap{{"path", "/a"}}, true, 0, 0, "/a", "", false, {}},
        {"options that are no dictionary", QVariantMap{{"path", "/a"}, {"type", 3u}, {"options", QVariant()}}, true, 3,
         0, "/a", "", false, {}},
        {"a type past 32 bits", QVariantMap{{"type", qint64(1) << 40}}, true, 0, 0, "", "", false, {}},
        {"no dictionary", QVariant("text"), false, 0, 0, "", "", false, {}},
    };
    for (const Case& c : cases) {
        const QVSyncOperation::Ptr operation = QROperationPerformer::operationFromDictionary(c.dictionary);
        // A mismatch ends the test here, so the null check below skips just the rows that expect
        // no operation.
        ASSERT_EQ(operation != nullptr, c.made) << c.name;
        if (!operation)
            continue;
        EXPECT_EQ(operation->type(), c.type) << c.name;
        EXPECT_EQ(operation->direction(), c.direction) << c.name;
        EXPECT_EQ(operation->path(), c.path) << c.name;
        EXPECT_EQ(operation->additionalPath(), c.additionalPath) << c.name;
        EXPECT_EQ(operation->successful(), c.successful) << c.name;
        EXPECT_EQ(operation->options(), c.options) << c.name;
    }
}

TEST(OperationPerformer, FindsThePackageByWholeComponents)
{
    // The result runs up to and including the package's own component. An extension has to end a
    // component: "my.apps" contains ".app" and is still no package, whereas "Photo Booth Library"
    // counts by its full name, without an extension.
    const std::pair<QString, std::optional<QString>> cases[] = {
        {"/Users/a/Photos/Trip.aplibrary/Masters/1.jpg", "/Users/a/Photos/Trip.aplibrary"},
        {"/Users/a/Report.pages/Data/x.png", "/Users/a/Report.pages"},
        // ".app" is tried before ".pages", whatever comes first in the path.
        {"/a/Doc.pages/Tool.app/x", "/a/Doc.pages/Tool.app"},
        {"/x/my.apps/f", std::nullopt},
        {"/x/Photo Booth Library/p.jpg", "/x/Photo Booth Library"},
        {"/x/plain.txt", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& [path, expected] : cases)
        EXPECT_EQ(QROperationPerformer::packagePath(path), expected) << qPrintable(path);
}

TEST(OperationPerformer, ReportsAnItemInAPackageAsThePackageDuringTheCallOnly)
{
    auto service = std::make_shared<ScriptedRestoreService>();
    QNeoRestoreClient client(service, {200ms, 1s});
    QROperationPerformer performer(client);
    RecordingDelegate delegate;
    performer.setDelegate(&delegate);
    // The package replaces the path, and the additional path is emptied with it: "/into/1.jpg"
    // does not show up in the expected "start 1 /u/Trip.aplibrary ".
    performer.didStartOperation({{"operation", QVariantMap{{"path", "/u/Trip.aplibrary/Masters/1.jpg"},
                                                           {"additionalPath", "/into/1.jpg"},
                                                           {"type", 1u}}}});
    performer.didCompletedOperation({{"operation", QVariantMap{{"path", "/u/a.txt"}, {"type", 3u}}}});
    // Text in place of the dictionary yields no operation, so the delegate is not called.
    performer.didCompletedOperation({{"operation", "not a dictionary"}});
    performer.remoteSnapshotChanged({{"updates", QVariantList{QVariantMap{{"type", "delete"}, {"path", "/u/a"}}}}});
    // Without an update list the delegate hears nothing, not even an empty list; otherwise
    // "updates 0" would follow "updates 1".
    performer.remoteSnapshotChanged({});
    EXPECT_EQ(delegate.calls, (QStringList{"start 1 /u/Trip.aplibrary ", "complete 3 /u/a.txt ", "updates 1"}));
}

TEST(OperationPerformer, SendsRequestsInOrderAndNeverDeletesTheWholeBackup)
{
    auto service = std::make_shared<ScriptedRestoreService>();
    QNeoRestoreClient client(service, {200ms, 1s});
    QROperationPerformer performer(client);
    performer.downloadFile("/a/x.txt", "/into");
    performer.unmarkDeletedFile("/a/gone.txt", "/into");
    performer.restoreVersion("/a/v.txt#2", "/into", "v (2).txt");
    // An empty path and the root would both mean the entire backup. They are refused with false
    // and leave no entry in the log.
    EXPECT_FALSE(performer.deleteFileAndAllVersion(""));
    EXPECT_FALSE(performer.deleteFileAndAllVersion("/"));
    EXPECT_TRUE(performer.deleteFileAndAllVersion("/a/old.txt"));
    // Arrives at the service as "close", behind the requests made before it.
    performer.stopAll();
    // The log is read only after this wait, so that requests still under way are in it.
    performer.waitForRequests();
    EXPECT_EQ(service->requests(), (QStringList{"downloadFile /a/x.txt /into", "unmarkDeletedFile /a/gone.txt /into",
                                                "restoreVersion /a/v.txt#2 /into v (2).txt",
                                                "deleteFileAndAllVersion /a/old.txt", "close"}));
}

TEST(OperationPerformer, ReadinessAndPrivateFolders)
{
    using namespace qbackupstatus;
    EXPECT_TRUE(QROperationPerformer::isServiceReady(QVariantMap{{"status", qbackupdStatusStarted}}));
    for (const QString& starting : QROperationPerformer::kNotReadyStatuses)
        EXPECT_FALSE(QROperationPerformer::isServiceReady(QVariantMap{{"status", starting}})) << qPrintable(starting);
    // No answer at all, and a status that is a number instead of text, both count as not ready.
    EXPECT_FALSE(QROperationPerformer::isServiceReady(std::nullopt));
    EXPECT_FALSE(QROperationPerformer::isServiceReady(QVariantMap{{"status", 1}}));

    QTemporaryDir home;
    // The parent QBackupD does not exist yet either, so preparing the folders has to create the
    // whole path.
    const QString cache = home.filePath("QBackupD/Cache");
    const QString thumbnails = home.filePath("QBackupD/thumbnails_icon");
    QROperationPerformer::prepareFolders(cache, thumbnails);
    for (const QString& folder : {cache, thumbnails}) {
        ASSERT_TRUE(QFileInfo(folder).isDir()) << qPrintable(folder);
        // Masks out everything but the read bits of group and others, which must be zero: mode
        // 0700 passes, 0755 does not.
        EXPECT_EQ(QFileInfo(folder).permissions() & (QFile::ReadGroup | QFile::ReadOther), 0) << qPrintable(folder);
    }
    // A bare name is made nowhere.
    QROperationPerformer::prepareFolders(std::nullopt, "thumbnails_icon");
    // A relative name would end up in the current working directory, which is where this looks.
    EXPECT_FALSE(QFileInfo::exists("thumbnails_icon"));
}
