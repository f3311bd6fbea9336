// Which of the items a download pass would fetch (this computer lacks them)
// were deleted here since their last transfer, and so go to the server as
// deletes, and which come down: new or changed on the server.
#include "core/sync/QVDeletesMadeHere.h"

#include "core/snapshot/DirSnapshot.h"
#include "core/snapshot/FileAttributeKeys.h"
#include "core/sync/QVDeleteJob.h"
#include "core/sync/QVSyncOperationDelegateBase.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QHash>

#include <ostream>

namespace {

const QString kLocalRoot = QStringLiteral("/home/u/Synced");
const QString kRemoteRoot = QStringLiteral("/Synced");
constexpr qint64 kSyncedTime = 1700000000;
constexpr qint64 kSize = 10;

// The engine's records of the last transfers, by local path.
class Records : public QVSyncOperationDelegateBase {
public:
    QHash<QString, double> times;
    QHash<QString, QString> digests;

    double mtimeOfFile(const QString& path) override { return times.value(path); }
    QString digestOfFile(const QString& path) override { return digests.value(path); }
    void forEachTransferRecordAtOrBelow(const QString& folder,
                                        const std::function<void(const QVTransferRecord&)>& visit) override
    {
        for (auto time = times.cbegin(); time != times.cend(); ++time) {
            if (time.key() == folder || time.key().startsWith(folder + u'/'))
                visit({time.key(), time.value(), digests.value(time.key()), std::nullopt});
        }
    }
};

// The server's folder: P/a.txt, P/b.txt, the empty folder P/E and c.txt,
// every file of the time of the last transfer.
DirSnapshot serverFolder()
{
    DirSnapshot tree;
    tree.setRoot(DSNodeCreate("/", 0, 0, 0, DSNodeTypeDirectory));
    const QDateTime synced = QDateTime::fromSecsSinceEpoch(kSyncedTime);
    for (const char* folder : {"/P", "/P/E"})
        tree.addItemAtPath(QString::fromUtf8(folder), {{NSFileType, NSFileTypeDirectory}, {NSFileSize, 0}});
    for (const char* file : {"/P/a.txt", "/P/b.txt", "/c.txt"}) {
        tree.addItemAtPath(QString::fromUtf8(file),
                           {{NSFileType, NSFileTypeRegular}, {NSFileSize, kSize}, {NSFileModificationDate, synced}});
    }
    return tree;
}

struct Case {
    const char* name;
    QStringList missingHere;           // what the download would fetch, folders before their items
    QHash<QString, qint64> recorded;   // relative path -> time of its last transfer
    QStringList deleted;               // remote paths, in order
    QStringList fetched;               // what still comes down
    QStringList deletedWithTheirFolder = {}; // of `deleted`, those whose folder this computer lacks too
};

void PrintTo(const Case& value, std::ostream* out) { *out << value.name; }

const QStringList kWholeFolder{"/P", "/P/E", "/P/a.txt", "/P/b.txt"};

const Case kCases[] = {
    {"FileInSyncGoes", {"/c.txt"}, {{"/c.txt", kSyncedTime}}, {"/Synced/c.txt"}, {}},
    {"FileChangedOnTheServerComesDown", {"/c.txt"}, {{"/c.txt", kSyncedTime - 5}}, {}, {"/c.txt"}},
    {"FileNeverHereComesDown", {"/c.txt"}, {}, {}, {"/c.txt"}},
    {"FolderInSyncGoesWhole", kWholeFolder, {{"/P/a.txt", kSyncedTime}, {"/P/b.txt", kSyncedTime}}, {"/Synced/P"}, {}},
    {"FolderWithAFileNewOnTheServerComesDownWithoutTheFilesThatWent", kWholeFolder, {{"/P/a.txt", kSyncedTime}},
     {"/Synced/P/a.txt"}, {"/P", "/P/E", "/P/b.txt"}, {"/Synced/P/a.txt"}},
    {"FolderWithAFileChangedOnTheServerComesDown", kWholeFolder,
     {{"/P/a.txt", kSyncedTime}, {"/P/b.txt", kSyncedTime + 1}}, {"/Synced/P/a.txt"}, {"/P", "/P/E", "/P/b.txt"},
     {"/Synced/P/a.txt"}},
    {"FileOfAFolderStillHereGoesAlone", {"/P/a.txt"}, {{"/P/a.txt", kSyncedTime}}, {"/Synced/P/a.txt"}, {}},
    {"FolderNeverHereComesDown", kWholeFolder, {}, {}, kWholeFolder},
    {"EmptyFolderNoRecordKnowsComesDown", {"/P/E"}, {}, {}, {"/P/E"}},
    {"EmptyFolderOnceTransferredGoes", {"/P/E"}, {{"/P/E", kSyncedTime}}, {"/Synced/P/E"}, {}},
};

class DeletesMadeHere : public ::testing::TestWithParam<Case> {};

TEST_P(DeletesMadeHere, SendsOnlyWhatWentHereSinceTheLastTransfer)
{
    const Case& test = GetParam();
    const DirSnapshot server = serverFolder();
    Records records;
    for (auto it = test.recorded.cbegin(); it != test.recorded.cend(); ++it)
        records.times.insert(kLocalRoot + it.key(), double(it.value()));
    DirSnapshotChangeList missing;
    for (const QString& path : test.missingHere) {
        const bool folder = !path.endsWith(QLatin1String(".txt"));
        missing.append(path, folder ? 0 : kSize, folder ? DSNodeTypeDirectory : DSNodeTypeFile);
    }

    const std::vector<QVDeletesMadeHere::Delete> deletes = QVDeletesMadeHere(server, kLocalRoot, kRemoteRoot, records).take(&missing);

    QStringList deleted;
    QStringList deletedWithTheirFolder;
    for (const auto& made : deletes) {
        deleted << made.remotePath;
        if (!made.itemAlone)
            deletedWithTheirFolder << made.remotePath;
    }
    EXPECT_EQ(deleted, test.deleted);
    // Only an item removed alone follows the other computer's rename of its folder.
    EXPECT_EQ(deletedWithTheirFolder, test.deletedWithTheirFolder);
    QStringList fetched;
    for (std::size_t index = 0; index < missing.size(); ++index)
        fetched << missing.pathAt(index);
    EXPECT_EQ(fetched, test.fetched);
}

std::string caseName(const ::testing::TestParamInfo<Case>& info) { return info.param.name; }

INSTANTIATE_TEST_SUITE_P(Cases, DeletesMadeHere, ::testing::ValuesIn(kCases), caseName);

// The delete spares on the server anything but the version last transferred
// here: a file's known item carries that time and its digest; a folder's
// carries every item below it, each file's with its own.
TEST(DeletesMadeHereKnownItems, AreTheVersionsLastTransferredHere)
{
    const DirSnapshot server = serverFolder();
    Records records;
    records.times = {{kLocalRoot + "/c.txt", double(kSyncedTime)},
                     {kLocalRoot + "/P/a.txt", double(kSyncedTime)},
                     {kLocalRoot + "/P/b.txt", double(kSyncedTime)}};
    records.digests.insert(kLocalRoot + "/c.txt", "c0ffee");
    records.digests.insert(kLocalRoot + "/P/a.txt", "a11ce");
    DirSnapshotChangeList missing;
    missing.append(QStringLiteral("/P"), 0, DSNodeTypeDirectory);
    missing.append(QStringLiteral("/P/a.txt"), kSize, DSNodeTypeFile);
    missing.append(QStringLiteral("/c.txt"), kSize, DSNodeTypeFile);

    const auto deletes = QVDeletesMadeHere(server, kLocalRoot, kRemoteRoot, records).take(&missing);

    ASSERT_EQ(deletes.size(), 2u);
    EXPECT_EQ(deletes[0].knownItems.keys(), (QStringList{"", "/E", "/a.txt", "/b.txt"}));
    EXPECT_EQ(deletes[0].knownItems.value("/a.txt").toList().value(QVDeleteJob::kKnownDigest).toString(), "a11ce");
    EXPECT_EQ(deletes[0].knownItems.value("/b.txt").toList().size(), QVDeleteJob::kKnownDigest) << "no digest recorded";
    const QVariantList file = deletes[1].knownItems.value(QString()).toList();
    EXPECT_EQ(file.value(QVDeleteJob::kKnownTime).toLongLong(), kSyncedTime);
    EXPECT_EQ(file.value(QVDeleteJob::kKnownDigest).toString(), "c0ffee");
}

} // namespace
