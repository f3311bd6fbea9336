// The resume records of the two services that upload: each service's start
// drops only its own stale records, through its own connection.
#include "core/sync/QVUploadJournal.h"

#include <QByteArray>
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

} // namespace
