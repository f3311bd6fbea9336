// The report texts: the completed-backups table, the day count and the storage share.
#include "app/reports/QVBackupStatusReport.h"

#include <gtest/gtest.h>

#include <QHash>

namespace {

// Builds a session in memory, without the history store. An invalid `completed` stands for a
// session that carries no date.
BackupSetRef session(const QString& path, const QDateTime& completed, qint64 files, qint64 size, qint64 diff,
                     qint64 added)
{
    auto backup = std::make_shared<BackupSet>();
    backup->setBackupset_path(path);
    backup->setBackupset_completed_date(completed);
    backup->setTotal_scanned_files(files);
    backup->setTotal_scanned_size(size);
    backup->setDiffsize(diff);
    backup->setAdded_or_modified(added);
    return backup;
}

// Four folders cover the four outcomes: a full row, a row with a substitute date, and two that get
// no row, one for want of a session and one because its session has no path.
TEST(BackupStatusReport, completedTableHasOneEscapedRowPerFolderWithHistory)
{
    const QDateTime now = QDateTime::fromString("2026-03-10 12:00:30", "yyyy-MM-dd HH:mm:ss");
    const QDateTime completed = QDateTime::fromString("2026-03-09 08:15:42", "yyyy-MM-dd HH:mm:ss");
    QHash<QString, BackupSetRef> history;
    history.insert("/home/u/<b>x</b>", session("/home/u/<b>x</b>", completed, 12, 2000000, 0, 3));
    history.insert("/home/u/undated", session("/home/u/undated", {}, 1, 1000, 1000, 1));
    // The lookup finds this session, but its own path is empty, and that alone keeps it out of the
    // table.
    history.insert("/home/u/pathless", session("", completed, 1, 1, 1, 1));
    // For a folder not in the hash, value() gives a null reference, which is how "/home/u/missing"
    // reports that it has no history.
    const auto lookup = [&history](const QString& path) { return history.value(path); };

    const QString html = QVBackupStatusReport::completedBackupsHtml(
        "bob & <i>co</i>", "desk\"top", {"/home/u/<b>x</b>", "/home/u/missing", "/home/u/pathless", "/home/u/undated"},
        lookup, now);

    // The fixed head as the mail reader expects it.
    EXPECT_EQ(html.indexOf("<caption>Account ") + QString("<caption>Account ").size(), 432);
    EXPECT_TRUE(html.contains("<caption>Account bob &amp; &lt;i&gt;co&lt;/i&gt;</caption>"
                              "<caption>Computer desk&quot;top</caption>\n<tr><td>Backup Path</td>"));
    // Sizes use decimal units, so 2000000 bytes read as 2 MB, and a difference of zero is still
    // shown, as 0 B. The 42 seconds of the completion time become 00.
    EXPECT_TRUE(html.contains("\n<tr><td>/home/u/&lt;b&gt;x&lt;/b&gt;</td><td>2026-03-09 08:15:00</td><td>12</td>"
                              "<td>2 MB</td><td>0 B</td><td>3</td></tr>"))
        << qPrintable(html);
    // A session without a date shows the pass's minute.
    EXPECT_TRUE(html.contains("<tr><td>/home/u/undated</td><td>2026-03-10 12:00:00</td>")) << qPrintable(html);
    EXPECT_FALSE(html.contains("<b>"));
    EXPECT_FALSE(html.contains("missing"));
    // The heading row and two folder rows.
    EXPECT_EQ(html.count("<tr>"), 3);
    EXPECT_TRUE(html.endsWith("</tr>\n</table>\n</body>\n</html>"));
}

TEST(BackupStatusReport, daysSinceTheLastBackupAreFractionalAndNeverIsOverdue)
{
    const QDateTime now = QDateTime::fromString("2026-03-10 12:00:00", "yyyy-MM-dd HH:mm:ss");
    // 36 hours are 1.5 days: part days are kept, so a limit in whole days is compared with the
    // exact age.
    EXPECT_DOUBLE_EQ(*QVBackupStatusReport::daysSinceLastBackup(session("/a", now.addSecs(-36 * 3600), 0, 0, 0, 0), now),
                     1.5);
    // A session without a date counts as finished just now, in line with the table, which shows
    // the current minute for it.
    EXPECT_DOUBLE_EQ(*QVBackupStatusReport::daysSinceLastBackup(session("/a", {}, 0, 0, 0, 0), now), 0.0);
    // No session gives no value instead of a number, so that "never" cannot be mistaken for
    // "today".
    EXPECT_FALSE(QVBackupStatusReport::daysSinceLastBackup(nullptr, now).has_value());
}

// The share is rounded down, so a limit of 80 is not reached at 79.9%. It is not capped at 100.
// Without an account size there is no value, which differs from a share of 0.
TEST(BackupStatusReport, usedPercentageIsTruncatedAndUnknownWithoutAnAccountSize)
{
    struct Case {
        quint64 used;
        quint64 size;
        std::optional<qint64> percent;
    };
    const Case cases[] = {
        {799, 1000, 79},       // 79.9 % counts as 79
        {800, 1000, 80},
        {0, 1000, 0},
        {3000, 1000, 300},     // over the quota
        {5, 0, std::nullopt},  // no size known: no share at all
        {0, 0, std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(QVBackupStatusReport::usedPercentage(c.used, c.size), c.percent) << c.used << " of " << c.size;
}

TEST(BackupStatusReport, plainTextReportsCarryAccountComputerAndFolders)
{
    // The day count is passed as the text from the settings, while the storage limit below is a
    // number. Each folder stands on a line of its own after one space, with no line break after
    // the last.
    EXPECT_EQ(QVBackupStatusReport::noBackupText("bob", "desk", "3", {"/a", "/b"}),
              "QuarnDrive cloud backup status reports for account bob \nCurrently, It has been 3 days since the last "
              "backup for the following Backup Sets \nComputer Name desk \n\n /a\n /b");
    EXPECT_EQ(QVBackupStatusReport::noBackupSubject("3"), "Not backed up since 3 days");
    EXPECT_EQ(QVBackupStatusReport::storageText("bob", "desk", 80),
              "QuarnDrive cloud backup status reports for account bob \nStorage reached above 80% \nComputer Name desk \n");
    EXPECT_EQ(QVBackupStatusReport::storageSubject(80), "Storage reached above 80%");
}

} // namespace
