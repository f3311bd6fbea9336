// Uploads started by file-system events are recorded as sessions per backup
// set; a pass's own operations are left to the pass's record.
#include "services/backup/EventSessionRecorder.h"

#include "core/sync/QVSyncOperation.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <map>

namespace {

class EventSessionRecorderTest : public ::testing::Test {
protected:
    EventSessionRecorderTest()
    {
        QDir(m_folder.path()).mkpath(QStringLiteral("docs/inner"));
        QDir(m_folder.path()).mkpath(QStringLiteral("music"));
        EventSessionRecorder::Dependencies dependencies;
        // The nested set docs/inner comes after docs, so a recorder that took the first set
        // containing a path would count inner files under docs.
        dependencies.backupSets = [this] { return QStringList{path("docs"), path("music"), path("docs/inner")}; };
        dependencies.newSessionId = [this] { return QStringLiteral("session %1").arg(++m_sessions); };
        dependencies.now = [] { return QDateTime(QDate(2026, 12, 1), QTime(14, 2)); };
        dependencies.save = [this](const BackupSetData& data) { saved << data; };
        m_recorder = std::make_unique<EventSessionRecorder>(std::move(dependencies));
    }

    QString path(const QString& relative) const { return m_folder.filePath(relative); }

    // Writes a real file of the given size and returns a finished upload for it. The size is not
    // given to the operation, so the byte counts the tests expect can come only from the file. The
    // file is closed on return, so its full size is on disk before the recorder gets the
    // operation.
    QVSyncOperation::Ptr upload(const QString& relative, qint64 size, bool successful = true)
    {
        QFile file(path(relative));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(size, 'x'));
        auto operation = QVSyncOperation::create(QVSyncOperation::kTypeSync, QVSyncOperation::kDirectionUpload);
        operation->setPath(path(relative));
        operation->setSuccessful(successful);
        return operation;
    }

    QTemporaryDir m_folder;
    int m_sessions = 0;
    std::unique_ptr<EventSessionRecorder> m_recorder;
    QList<BackupSetData> saved;
};

} // namespace

TEST_F(EventSessionRecorderTest, EventUploadsBecomeOneSessionPerSetWhenTheQueueEmpties)
{
    m_recorder->operationCompleted(*upload("docs/a.txt", 10));
    m_recorder->operationCompleted(*upload("docs/b.txt", 5));
    m_recorder->operationCompleted(*upload("docs/inner/c.txt", 7));   // the innermost set holds it
    m_recorder->operationCompleted(*upload("music/d.ogg", 100));
    m_recorder->operationCompleted(*upload("music/failed.ogg", 3, false));
    EXPECT_TRUE(saved.isEmpty()) << "written once the queue is empty";
    m_recorder->queueEmptied();

    ASSERT_EQ(saved.size(), 3);
    // Keyed by path so that the order in which the sets are saved does not matter.
    std::map<QString, BackupSetData> byPath;
    for (const BackupSetData& data : saved)
        byPath[data.backupset_path()] = data;
    // docs has 10 + 5 = 15 bytes in two files, without the 7 bytes of docs/inner. music stays at
    // 100 because the failed upload of 3 bytes adds neither an item nor its size.
    const struct {
        const char* set;
        qint64 items;
        qint64 bytes;
    } expected[] = {{"docs", 2, 15}, {"docs/inner", 1, 7}, {"music", 1, 100}};
    for (const auto& e : expected) {
        SCOPED_TRACE(e.set);
        const BackupSetData& data = byPath[path(e.set)];
        EXPECT_EQ(data.added_or_modified(), e.items);
        EXPECT_EQ(data.diffsize(), e.bytes);
        EXPECT_EQ(data.total_scanned_files(), e.items);
        EXPECT_FALSE(data.backupset_session_id().isEmpty());
        EXPECT_EQ(data.backupset_completed_date(), QDateTime(QDate(2026, 12, 1), QTime(14, 2)));
        // Holds for music too: a failed upload does not make its session incomplete.
        EXPECT_TRUE(data.isComplete());
    }

    saved.clear();
    m_recorder->queueEmptied();
    EXPECT_TRUE(saved.isEmpty()) << "each session is written once";
}

TEST_F(EventSessionRecorderTest, APassesOperationsFoldersAndItemsOutsideTheSetsAreNotCounted)
{
    const auto pass = upload("docs/pass.txt", 4);
    pass->setBackup_session_identifier(QStringLiteral("pass session"));
    m_recorder->operationCompleted(*pass);

    // The child has no session identifier of its own. Only its parent names the pass, so the
    // recorder has to look at the parent to leave the child out.
    const auto passChild = upload("docs/child.txt", 4);
    auto parent = QVSyncOperation::create(QVSyncOperation::kTypeSync, QVSyncOperation::kDirectionUpload);
    parent->setPath(path("docs"));
    parent->setBackup_session_identifier(QStringLiteral("pass session"));
    passChild->setParentOperation(parent);
    m_recorder->operationCompleted(*passChild);

    // Marked successful and inside a set, so being a folder is the one reason left for not
    // counting it. upload() cannot build this one, since a folder cannot be opened for writing.
    auto folder = QVSyncOperation::create(QVSyncOperation::kTypeSync, QVSyncOperation::kDirectionUpload);
    folder->setPath(path("docs/inner"));
    folder->setSuccessful(true);
    m_recorder->operationCompleted(*folder);

    // Lies directly in the temporary folder, which holds the sets but is not a set itself.
    auto elsewhere = upload("outside.txt", 4);
    m_recorder->operationCompleted(*elsewhere);

    m_recorder->queueEmptied();
    EXPECT_TRUE(saved.isEmpty());
}
