// Which files a pass that found them unchanged (the same size and time on
// both sides) still sends because they were edited here keeping size and
// time, and which files it reads to tell.
#include "core/sync/QVEditsKeepingTime.h"

#include "core/client/QVModificationTimeTable.h"
#include "core/snapshot/DSNode.h"
#include "core/snapshot/DirSnapshotChanges.h"
#include "core/sync/QVSyncOperationDelegateBase.h"
#include "core/util/FileStamp.h"
#include "core/util/FileUtilities.h"

#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QDateTime>
#include <QFile>
#include <QTemporaryDir>

#include <cstdio>
#include <thread>
#include <ostream>

#include <time.h>

namespace {

constexpr qint64 kSyncedTime = 1700000000;
const QByteArray kSynced = "the contents both sides have";
const QByteArray kEdited = "the contents edited here now";

// The engine's records of the last transfers, in the engine's table.
class Records : public QVSyncOperationDelegateBase {
public:
    QVModificationTimeTable table;
    QString excluded;

    void forEachTransferRecordAtOrBelow(const QString& folder,
                                        const std::function<void(const QVTransferRecord&)>& visit) override
    {
        table.forEachRecordAtOrBelow(folder, visit);
    }
    void setStampOfFile(const QString& path, const FileStamp& stamp) override { table.setStampOfFile(path, stamp); }
};

// How the file changed since its record was stored.
// NewTime: an edit in the second the server's copy has too (the comparison
// did not list it), made on the other computer beside the one here.
enum class Change { None, RightsOnly, InPlaceKeepingTime, ReplacedKeepingTime, NewTime, NewTimeOnly };
// What the record holds besides the time.
enum class Record { DigestAndStamp, WrongDigestAndStampNow, DigestWithoutStamp, TimeOnly };

struct Case {
    const char* name;
    Change change;
    Record record;
    bool edited;              // the file goes up
    bool listedAlready = false; // the pass's comparison lists it already
    bool excluded = false;
};

void PrintTo(const Case& value, std::ostream* out) { *out << value.name; }

const Case kCases[] = {
    {"UntouchedFileStaysAndIsNotRead", Change::None, Record::WrongDigestAndStampNow, false},
    {"RightsChangedOnlyStays", Change::RightsOnly, Record::DigestAndStamp, false},
    {"EditInPlaceKeepingSizeAndTimeGoes", Change::InPlaceKeepingTime, Record::DigestAndStamp, true},
    {"ReplacementKeepingSizeAndTimeGoes", Change::ReplacedKeepingTime, Record::DigestAndStamp, true},
    {"RecordWithoutStampReadsTheFile", Change::None, Record::DigestWithoutStamp, false},
    {"EditUnderARecordWithoutStampGoes", Change::InPlaceKeepingTime, Record::DigestWithoutStamp, true},
    {"EditInTheSecondOfTheServersCopyGoes", Change::NewTime, Record::DigestAndStamp, true},
    {"NewTimeOverTheSameContentsStays", Change::NewTimeOnly, Record::DigestAndStamp, false},
    {"RecordWithoutDigestCannotTell", Change::InPlaceKeepingTime, Record::TimeOnly, false},
    {"FileListedAlreadyIsNotListedTwice", Change::InPlaceKeepingTime, Record::DigestAndStamp, false, true},
    {"ExcludedFileStays", Change::InPlaceKeepingTime, Record::DigestAndStamp, false, false, true},
};

QString digestOf(const QByteArray& contents)
{
    return QString::fromLatin1(QCryptographicHash::hash(contents, QCryptographicHash::Sha1).toHex());
}

// The clock the kernel stamps changes with.
qint64 changeClockNow()
{
    timespec now {};
    ::clock_gettime(CLOCK_REALTIME_COARSE, &now);
    return qint64(now.tv_sec) * 1000000000 + now.tv_nsec;
}

bool writeFile(const QString& path, const QByteArray& contents, qint64 seconds)
{
    QFile file(path);
    // Written out before the time is set: a later flush would set it anew.
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(contents) == contents.size() &&
           file.flush() && file.setFileTime(QDateTime::fromSecsSinceEpoch(seconds), QFileDevice::FileModificationTime);
}

class EditsKeepingTime : public ::testing::TestWithParam<Case> {
protected:
    QString path(const char* relative) const { return m_root.path() + QLatin1String(relative); }

    void change(Change how)
    {
        switch (how) {
        case Change::None:
            return;
        case Change::RightsOnly:
            ASSERT_TRUE(QFile::setPermissions(path("/c.txt"), QFileDevice::ReadOwner | QFileDevice::WriteOwner));
            return;
        case Change::InPlaceKeepingTime:
            ASSERT_TRUE(writeFile(path("/c.txt"), kEdited, kSyncedTime));
            return;
        case Change::ReplacedKeepingTime:
            ASSERT_TRUE(writeFile(path("/c.new"), kEdited, kSyncedTime));
            ASSERT_EQ(std::rename(QFile::encodeName(path("/c.new")).constData(), QFile::encodeName(path("/c.txt")).constData()), 0);
            return;
        case Change::NewTime:
            ASSERT_TRUE(writeFile(path("/c.txt"), kEdited, kSyncedTime + 60));
            return;
        case Change::NewTimeOnly:
            ASSERT_TRUE(writeFile(path("/c.txt"), kSynced, kSyncedTime + 60));
            return;
        }
    }

    QTemporaryDir m_root;
};

TEST_P(EditsKeepingTime, SendsOnlyEditsThatKeptSizeAndTime)
{
    const Case& test = GetParam();
    ASSERT_TRUE(writeFile(path("/c.txt"), kSynced, kSyncedTime));
    const std::optional<FileStamp> synced = FileStamp::of(path("/c.txt"));
    ASSERT_TRUE(synced);
    Records records;
    // A stamp stored at the transfer is of a tick before any later change.
    const FileStamp before{synced->changeTime - 1, synced->inode};
    switch (test.record) {
    case Record::DigestAndStamp:
        records.table.setMtimeOfFile(path("/c.txt"), kSyncedTime, digestOf(kSynced), before);
        break;
    case Record::WrongDigestAndStampNow:
        records.table.setMtimeOfFile(path("/c.txt"), kSyncedTime, digestOf("no such contents"), *synced);
        break;
    case Record::DigestWithoutStamp:
        records.table.setMtimeOfFile(path("/c.txt"), kSyncedTime, digestOf(kSynced), std::nullopt);
        break;
    case Record::TimeOnly:
        records.table.setMtimeOfFile(path("/c.txt"), kSyncedTime);
        break;
    }
    // Another file of the folder, untouched, whose record knows its stamp.
    ASSERT_TRUE(writeFile(path("/d.txt"), kSynced, kSyncedTime));
    records.table.setMtimeOfFile(path("/d.txt"), kSyncedTime, digestOf(kSynced), FileStamp::of(path("/d.txt")));
    change(test.change);
    DirSnapshotChanges comparison;
    if (test.listedAlready)
        comparison.modified.append(QStringLiteral("/c.txt"), kEdited.size(), DSNodeTypeFile);

    QVEditsKeepingTime edits(m_root.path(), records, [&](const QString& local) { return test.excluded && local == path("/c.txt"); });
    const DirSnapshotChangeList found = edits.find(comparison);

    ASSERT_EQ(found.size(), test.edited ? 1u : 0u);
    if (test.edited) {
        EXPECT_EQ(found.pathAt(0), "/c.txt");
        EXPECT_EQ(found.at(0).size, kEdited.size());
        EXPECT_EQ(found.at(0).type, DSNodeTypeFile);
    }
}

std::string caseName(const ::testing::TestParamInfo<Case>& info) { return info.param.name; }

INSTANTIATE_TEST_SUITE_P(Cases, EditsKeepingTime, ::testing::ValuesIn(kCases), caseName);

// A file read and found as recorded gets the stamp it has now, so that the
// next pass does not read it again (found by a record whose digest is wrong
// from then on: only a read could tell).
TEST(EditsKeepingTimeStamps, AFileFoundAsRecordedIsNotReadAgain)
{
    QTemporaryDir root;
    const QString file = root.filePath("c.txt");
    ASSERT_TRUE(writeFile(file, kSynced, kSyncedTime));
    Records records;
    records.table.setMtimeOfFile(file, kSyncedTime, digestOf(kSynced), std::nullopt);
    // Once the change clock has left the tick of the write, a stamp can be had.
    const qint64 written = FileStamp::of(file)->changeTime;
    while (changeClockNow() <= written)
        std::this_thread::yield();
    ASSERT_EQ(QVEditsKeepingTime(root.path(), records, {}).find({}).size(), 0u);
    const std::optional<FileStamp> stored = records.table.stampOfFile(file);
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored, FileStamp::of(file));
    records.table.setMtimeOfFile(file, kSyncedTime, digestOf("no such contents"), stored);
    EXPECT_EQ(QVEditsKeepingTime(root.path(), records, {}).find({}).size(), 0u);
}

// A stamp given with a digest is of a tick before the read began: a change
// later in that tick would otherwise leave the stamp as it was.
TEST(EditsKeepingTimeStamps, AStampIsNeverOfTheTickTheFileWasReadIn)
{
    QTemporaryDir root;
    const QString file = root.filePath("c.txt");
    for (int attempt = 0; attempt < 20; ++attempt) {
        ASSERT_TRUE(writeFile(file, kSynced, kSyncedTime));
        const StampedDigest read = StampedDigest::of(file);
        const qint64 after = changeClockNow();
        EXPECT_EQ(read.digest, digestOf(kSynced));
        if (read.stamp) {
            EXPECT_LT(read.stamp->changeTime, after);
        }
    }
}

} // namespace
