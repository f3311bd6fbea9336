// Local changes over a fake engine: which uploads a changed folder becomes,
// for sync folders, the cache folder and the uploading folder with its
// tagged items, and what is refused.
#include "interfaces/UploadingItemAttributes.h"
#include "services/sync/tests/SyncServiceFixture.h"

#include "core/sync/QVSyncOperation.h"
#include "platform/xattr/ExtendedAttributes.h"

#include <QFile>

#include <cerrno>

namespace {

using Tags = UploadingItemAttributes::Tags;

// One scheduled upload, with what the engine reads of it.
struct Upload {
    QString path;
    // Filled from the operation's additionalPath(), which for an upload holds the remote target.
    QString remotePath;
    qint32 conflictMode;
    QVariantMap options;
    // Compares all four members, so an extra or missing option makes two uploads differ just as a
    // wrong path does.
    bool operator==(const Upload&) const = default;
};

// Lets a failed comparison print readable uploads. It stands in the same namespace as Upload
// because GoogleTest finds it by the argument's type.
std::ostream& operator<<(std::ostream& out, const Upload& upload)
{
    out << qPrintable(upload.path) << " -> " << qPrintable(upload.remotePath) << " mode " << upload.conflictMode;
    for (auto it = upload.options.cbegin(); it != upload.options.cend(); ++it)
        out << " " << qPrintable(it.key()) << "=" << qPrintable(it.value().toString());
    return out;
}

class LocalChangesTest : public SyncServiceFixture {
protected:
    // Docsx exists only as a neighbour whose name begins with that of the sync folder Docs. The
    // folders are set before start() so that the service has them when it comes up, and what the
    // start itself schedules is dropped at the end.
    void SetUp() override
    {
        QDir().mkpath(local("Docs/sub"));
        QDir().mkpath(local("Docsx"));
        setFolders({{"/Docs", local("Docs")}});
        start();
        // An ASSERT that fails inside start() returns only from start(), so the failure has to be
        // asked for here to stop the setup.
        ASSERT_FALSE(HasFatalFailure());
        forgetScheduled();
    }

    void forgetScheduled()
    {
        QMutexLocker lock(&engine->mutex);
        engine->operations.clear();
    }

    // Type and direction are checked here for every caller. A wrong one is reported but stays in
    // the list, so the comparison that follows still shows it.
    std::vector<Upload> scheduledUploads() const
    {
        QMutexLocker lock(&engine->mutex);
        std::vector<Upload> uploads;
        for (const auto& operation : engine->operations) {
            EXPECT_EQ(operation->type(), QVSyncOperation::kTypeSync);
            EXPECT_EQ(operation->direction(), QVSyncOperation::kDirectionUpload);
            uploads.push_back({operation->path(), operation->additionalPath(),
                               operation->preferredConfilctReolutionMode(), operation->options()});
        }
        return uploads;
    }

    // A file in the uploading folder with the given attribute bytes (none when absent).
    QString stage(const QString& name, const std::optional<QByteArray>& destination,
                  const std::optional<QByteArray>& original = std::nullopt) const
    {
        const QString path = service->uploadingDir() + '/' + name;
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly)) << qPrintable(path);
        if (destination) {
            // The bytes are set directly and not through UploadingItemAttributes::write, so that a
            // test can plant tags that are not valid UTF-8. The returned error is false on
            // success, hence EXPECT_FALSE.
            EXPECT_FALSE(platform::ExtendedAttributes::setValue(path, UploadingItemAttributes::kDestinationPathAttribute, *destination));
        }
        if (original) {
            EXPECT_FALSE(platform::ExtendedAttributes::setValue(path, UploadingItemAttributes::kOriginalPathAttribute, *original));
        }
        return path;
    }

    // An original path that is missing or unreadable appears as an empty string; the key itself is
    // there in either case.
    static QVariantMap stagedOptions(const QString& original) { return {{"removeAfterUpload", true}, {"originalPath", original}}; }
    // In the table below the first option is true for sync folders and false for the cache folder,
    // and the second follows noRecurs.
    static QVariantMap folderOptions(bool deleteInTransfer, bool oneLevel)
    {
        return {{"QVOperationOptionsDeleteInTranfer", deleteInTransfer}, {"QVOperationOptionsOneLevelDiff", oneLevel}};
    }
};

} // namespace

TEST_F(LocalChangesTest, SyncAndCacheFoldersBecomeFolderUploads)
{
    const QString cache = service->cacheDir();
    // An empty expected list means that nothing may be scheduled. The refused rows are near
    // misses: "Docsx" and the cache path with an "x" added pass a plain prefix test, and the cache
    // path followed by "/../elsewhere" leaves the cache only once it is cleaned. The loosely
    // written "Docs/sub/../" must come out as the clean path of Docs.
    const struct {
        const char* what;
        std::optional<QString> path;
        bool noRecurs;
        std::vector<Upload> expected;
    } cases[] = {
        {"a folder inside a sync folder, one level", local("Docs/sub"), true,
         {{local("Docs/sub"), "/Docs/sub", QVSyncOperation::kConflictModeNewerWins, folderOptions(true, true)}}},
        {"the sync folder itself, written loosely", local("Docs/sub/../"), false,
         {{local("Docs"), "/Docs", QVSyncOperation::kConflictModeNewerWins, folderOptions(true, false)}}},
        {"a folder of the cache", cache + "/Docs", false,
         {{cache + "/Docs", "/Docs", QVSyncOperation::kConflictModeNewerWins, folderOptions(false, false)}}},
        {"a sibling whose name extends the sync folder's", local("Docsx"), false, {}},
        {"a sibling whose name extends the cache folder's", cache + "x/Docs", false, {}},
        {"out of the cache by ..", cache + "/../elsewhere", false, {}},
        {"outside every folder", local("elsewhere"), false, {}},
        {"no path", std::nullopt, false, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Empties the list for each row, so the comparison sees only this row's uploads.
        forgetScheduled();
        service->handleLocalChange(c.path, c.noRecurs);
        EXPECT_EQ(scheduledUploads(), c.expected);
    }
}

TEST_F(LocalChangesTest, AnExcludedRemoteFolderUploadsNothing)
{
    // The exclusion names the remote path while the change below names the local one, so the
    // service has to map one to the other before it can refuse.
    service->excludeSyncPath("/Docs/sub");
    // Drops whatever the exclusion itself may have scheduled; only the reaction to the change
    // counts.
    forgetScheduled();
    service->localSnapshotChanged(local("Docs/sub"), false);
    EXPECT_TRUE(scheduledUploads().empty());
}

TEST_F(LocalChangesTest, StagedItemsGoWhereTheirTagsSayOthersStay)
{
    const QString original = QStringLiteral("/home/jö/Schreibtisch/a ☃.txt");
    const QString tagged = stage("a.txt", QByteArray("/Docs"), original.toUtf8());
    const QString unicode = stage("Grüße ☃.txt", QStringLiteral("/Dokumente ☃").toUtf8());
    // The root as destination must give "/rooted.txt", without a doubled slash.
    const QString rooted = stage("rooted.txt", QByteArray("/"));
    // The bytes FF FE are not UTF-8. A damaged original path costs only that path: the upload
    // still happens, with an empty originalPath.
    const QString badOriginal = stage("bad original.txt", QByteArray("/Docs"), QByteArray("\xff\xfe"));
    // An original path alone is not enough, as nothing says where the item should go. The three
    // after it do have a destination, but one that is refused: not UTF-8, climbing out with "..",
    // or starting with "~".
    stage("untagged.txt", std::nullopt, QByteArray("/home/u/untagged.txt"));
    stage("not utf8.txt", QByteArray("/Docs/\xff"));
    stage("hostile.txt", QByteArray("/Docs/../../etc"));
    stage("home.txt", QByteArray("~/Docs"));
    stage("excluded.txt", QByteArray("/Docs"));
    // This item has a good destination tag, so only the engine's exclusion of its name can keep it
    // back.
    engine->addLocalExclusionPath("excluded.txt");

    // One notice for the folder covers all the items in it.
    service->localSnapshotChanged(service->uploadingDir(), false);

    auto uploads = scheduledUploads();
    // The order in which a folder lists its items is not fixed, so both lists are sorted by local
    // path before they are compared.
    std::sort(uploads.begin(), uploads.end(), [](const Upload& a, const Upload& b) { return a.path < b.path; });
    std::vector<Upload> expected{
        {tagged, "/Docs/a.txt", QVSyncOperation::kConflictModeAsk, stagedOptions(original)},
        {badOriginal, "/Docs/bad original.txt", QVSyncOperation::kConflictModeAsk, stagedOptions("")},
        {unicode, QStringLiteral("/Dokumente ☃/Grüße ☃.txt"), QVSyncOperation::kConflictModeAsk, stagedOptions("")},
        {rooted, "/rooted.txt", QVSyncOperation::kConflictModeAsk, stagedOptions("")},
    };
    std::sort(expected.begin(), expected.end(), [](const Upload& a, const Upload& b) { return a.path < b.path; });
    EXPECT_EQ(uploads, expected);
    for (const char* name : {"untagged.txt", "not utf8.txt", "hostile.txt", "home.txt"})
        EXPECT_TRUE(QFile::exists(service->uploadingDir() + '/' + name)) << name << " is left where it is";
}

TEST_F(LocalChangesTest, WithoutUserAttributesNothingStagedIsUploaded)
{
    stage("a.txt", QByteArray("/Docs"));
    {
        // Attribute calls fail with ENOTSUP as long as this object lives. The item was tagged
        // before that, so its tags are good but cannot be read during the first notice.
        platform::ExtendedAttributes::FailureForTesting noUserAttributes(ENOTSUP);
        service->localSnapshotChanged(service->uploadingDir(), false);
    }
    EXPECT_TRUE(scheduledUploads().empty());
    // The same notice after the failure has ended. The single upload shows that the first attempt
    // left the item and its tags in place.
    service->localSnapshotChanged(service->uploadingDir(), false);
    EXPECT_EQ(scheduledUploads().size(), 1u);
}

TEST_F(LocalChangesTest, ASiblingOfTheUploadingFolderIsNotStaging)
{
    // A plain prefix test would take this folder for the uploading folder. The file in it gets
    // valid tags, so its location is the only reason left to refuse it.
    const QString sibling = service->uploadingDir() + "Old";
    QDir().mkpath(sibling);
    QFile file(sibling + "/a.txt");
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    ASSERT_FALSE(UploadingItemAttributes::write(sibling + "/a.txt", "/Docs", ""));
    service->localSnapshotChanged(sibling, false);
    EXPECT_TRUE(scheduledUploads().empty());
}
