#include "FsEventsTestSupport.h"

#include "platform/fsevents/OwnWriteMarks.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <functional>

using platform::FileStamp;
using platform::OwnWriteMarks;
using platform::testing::writeFile;
using Change = OwnWriteMarks::Change;
using Covers = OwnWriteMarks::Covers;
using namespace std::chrono_literals;

namespace {

class OwnWriteMarksTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(m_dir.isValid()); }

    QString item(const QString& name) const { return m_dir.filePath(name); }

    QTemporaryDir m_dir;
    OwnWriteMarks::Clock::time_point m_now{};
    OwnWriteMarks m_marks{[this] { return m_now; }};
};

TEST_F(OwnWriteMarksTest, AGuardCoversExactlyItsPath)
{
    const OwnWriteMarks::Guard guard(m_marks, {"/w/file"});
    EXPECT_TRUE(m_marks.isMarked("/w/file"));
    EXPECT_TRUE(m_marks.isMarked("/w/./file/")) << "the same path written differently";
    EXPECT_FALSE(m_marks.isMarked("/w/file2"));
    EXPECT_FALSE(m_marks.isMarked("/w"));
    EXPECT_FALSE(m_marks.isMarked("/w/file/child"));
}

// Whatever happens to the item while any guard of it lives is the engine's
// write; the state to compare with is the one the last guard leaves.
TEST_F(OwnWriteMarksTest, TheLastGuardToEndRecordsTheItem)
{
    const QString file = item("file");
    {
        const OwnWriteMarks::Guard outer(m_marks, {file});
        {
            const OwnWriteMarks::Guard inner(m_marks, {file});
            writeFile(file, "first");
        }
        writeFile(file, "second, longer");
        EXPECT_TRUE(m_marks.isMarked(file)) << "the outer guard still holds it";
    }
    EXPECT_TRUE(m_marks.isMarked(file));
    writeFile(file, "the user's");
    EXPECT_FALSE(m_marks.isMarked(file));
}

// A download writes but never removes: a removal is the user's, during the
// guard and after. The engine's own removal is ours, during and after.
TEST_F(OwnWriteMarksTest, OnlyAGuardThatCoversRemovalsCoversThem)
{
    const QString downloaded = item("downloaded");
    const QString removed = item("removed");
    writeFile(removed);
    {
        const OwnWriteMarks::Guard download(m_marks, {downloaded});
        const OwnWriteMarks::Guard removal(m_marks, {removed}, Covers::WritesAndRemovals);
        writeFile(downloaded);
        ASSERT_TRUE(QFile::remove(removed));
        EXPECT_TRUE(m_marks.isMarked(downloaded, Change::Write));
        EXPECT_FALSE(m_marks.isMarked(downloaded, Change::Removal));
        EXPECT_TRUE(m_marks.isMarked(removed, Change::Removal));
        ASSERT_TRUE(QFile::remove(downloaded));
    }
    EXPECT_FALSE(m_marks.isMarked(downloaded, Change::Removal));
    EXPECT_TRUE(m_marks.isMarked(removed, Change::Removal));
}

// The engine renames a folder and then an item in it, which changes the
// folder's times: the folder's rename is still the engine's, however late its
// event is read, until someone else changes the folder.
TEST_F(OwnWriteMarksTest, AFolderStaysOursWhileTheEngineChangesWhatIsInIt)
{
    const QString before = item("Q");
    const QString folder = item("R");
    ASSERT_TRUE(QDir().mkdir(before));
    // Coarse file-system clocks: the change goes on until the folder's times show it.
    const auto changeUntilSeen = [&](const std::function<void(int)>& change) {
        const FileStamp start = FileStamp::ofPath(folder, FileStamp::Links::DoNotFollow);
        for (int round = 0; FileStamp::ofPath(folder, FileStamp::Links::DoNotFollow) == start; ++round)
            change(round);
    };
    {
        const OwnWriteMarks::Guard rename(m_marks, {before, folder});
        ASSERT_TRUE(QDir().rename(before, folder));
    }
    changeUntilSeen([&](int round) {
        const QString made = folder + QStringLiteral("/engine %1.txt").arg(round);
        const OwnWriteMarks::Guard download(m_marks, {made});
        writeFile(made);
    });
    EXPECT_TRUE(m_marks.isMarked(folder));
    EXPECT_TRUE(m_marks.isMarked(before, Change::Write));
    changeUntilSeen([&](int round) { writeFile(folder + QStringLiteral("/user %1.txt").arg(round)); });
    EXPECT_FALSE(m_marks.isMarked(folder)) << "the user's addition changed the folder since";
}

// Only memory is bounded by time: an untouched item stays ours until its
// state has been kept for the whole time, counted from its last guard.
TEST_F(OwnWriteMarksTest, ARecordedStateIsKeptForItsTimeFromTheLastGuard)
{
    const QString again = item("guarded again");
    const QString once = item("guarded once");
    writeFile(again);
    writeFile(once);
    { const OwnWriteMarks::Guard guard(m_marks, {again, once}); }
    m_now += OwnWriteMarks::kKeepFor / 2;
    { const OwnWriteMarks::Guard guard(m_marks, {again}); }
    m_now += OwnWriteMarks::kKeepFor / 2;
    EXPECT_FALSE(m_marks.isMarked(once));
    EXPECT_TRUE(m_marks.isMarked(again));
    {
        const OwnWriteMarks::Guard longWrite(m_marks, {again});
        m_now += OwnWriteMarks::kKeepFor * 2;
        EXPECT_TRUE(m_marks.isMarked(again)) << "a live guard is never forgotten";
    }
    m_now += OwnWriteMarks::kKeepFor - 1ms;
    EXPECT_TRUE(m_marks.isMarked(again));
    m_now += 1ms;
    EXPECT_FALSE(m_marks.isMarked(again));
}

} // namespace
