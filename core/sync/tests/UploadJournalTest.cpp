// The resume records of the two services that upload: each service's start
// drops only its own stale records, through its own connection.
#include "core/sync/QVUploadJournal.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

using Service = QVUploadJournal::Service;

// A private runtime folder of the test's own: the records of other programs
// run at the same time are none of its business.
class UploadJournalTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_runtime.isValid() && m_files.isValid());
        ::chmod(QFile::encodeName(m_runtime.path()).constData(), 0700);
        m_savedRuntime = qgetenv("XDG_RUNTIME_DIR");
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(m_runtime.path()));
    }
    void TearDown() override { qputenv("XDG_RUNTIME_DIR", m_savedRuntime); }

    // A record of an upload whose local file is gone since: stale.
    void recordGoneFile(Service service, const QString& remotePath)
    {
        const QString local = m_files.filePath(remotePath.mid(1));
        QFile file(local);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("partly sent");
        file.close();
        const std::optional<QVUploadJournal::Stamp> stamp = QVUploadJournal::stampOf(local);
        ASSERT_TRUE(stamp);
        QVUploadJournal(remotePath, service).record(local, *stamp, {4, QStringLiteral("id")});
        ASSERT_TRUE(QFile::remove(local));
    }

    QString localFile(const QString& name, const QByteArray& content)
    {
        const QString local = m_files.filePath(name);
        QFile file(local);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(content);
        return local;
    }

    static QStringList dropStale(Service service)
    {
        QStringList dropped;
        QVUploadJournal::removeStaleRecords(service, [&](const QString& remotePath) { dropped << remotePath; });
        return dropped;
    }

private:
    QTemporaryDir m_runtime;
    QTemporaryDir m_files;
    QByteArray m_savedRuntime;
};

TEST_F(UploadJournalTest, EachServiceDropsOnlyItsOwnStaleRecords)
{
    recordGoneFile(Service::Backup, QStringLiteral("/backed-up.bin"));
    recordGoneFile(Service::Sync, QStringLiteral("/synced.bin"));

    EXPECT_EQ(dropStale(Service::Sync), QStringList{QStringLiteral("/synced.bin")});
    EXPECT_FALSE(QVUploadJournal(QStringLiteral("/synced.bin"), Service::Sync).hasRecord());
    EXPECT_TRUE(QVUploadJournal(QStringLiteral("/backed-up.bin"), Service::Backup).hasRecord())
        << "the backup service drops its part upload itself, on its own server connection";

    EXPECT_EQ(dropStale(Service::Backup), QStringList{QStringLiteral("/backed-up.bin")});
    EXPECT_FALSE(QVUploadJournal(QStringLiteral("/backed-up.bin"), Service::Backup).hasRecord());
}

// A record is written whole beside its name and renamed into place: one that
// a killed process left half-written is dropped at the next start while the
// last whole record stands, and a record still gets written after its folder
// was removed.
TEST_F(UploadJournalTest, RecordsAreWholeAndOutliveTheirFolder)
{
    const QString local = localFile(QStringLiteral("sent.bin"), "0123456789");
    const std::optional<QVUploadJournal::Stamp> stamp = QVUploadJournal::stampOf(local);
    ASSERT_TRUE(stamp);
    QVUploadJournal journal(QStringLiteral("/sent.bin"), Service::Sync);

    journal.record(local, *stamp, {4, QStringLiteral("first")});
    ASSERT_TRUE(QDir(QVUploadJournal::folder(Service::Sync)).removeRecursively());
    journal.record(local, *stamp, {8, QStringLiteral("again")});
    const std::optional<QVUploadJournal::Entry> entry = journal.entryFor(local, *stamp);
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->offset, 8);
    EXPECT_EQ(entry->uploadId, QStringLiteral("again"));

    const QString folder = QVUploadJournal::folder(Service::Sync);
    const QStringList records = QDir(folder).entryList(QDir::Files);
    ASSERT_EQ(records.size(), 1) << "no temporary file left beside the record";
    // Written for an older state of the file: as a record it would count as stale.
    QFile half(folder + '/' + records.first() + ".part-1");
    ASSERT_TRUE(half.open(QIODevice::WriteOnly));
    half.write(R"({"remotePath":"/sent.bin","localPath":"/gone","size":3,"offset":0})");
    half.close();

    EXPECT_TRUE(dropStale(Service::Sync).isEmpty()) << "the part the upload left on the server is still good";
    EXPECT_FALSE(half.exists());
    EXPECT_EQ(journal.entryFor(local, *stamp)->offset, 8);
}

} // namespace
