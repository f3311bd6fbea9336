/*
 * Checks the history model through a sorting proxy, the way a table would read it. The fixture
 * loads three sessions, and the tests compare the texts of single cells before and after sorting.
 * Text comes from the default display role and order from the model's own sort role; the two
 * disagree for these sessions, so sorting by the wrong one fails.
 */
#include "app/backup/BackupHistoryModel.h"

#include <gtest/gtest.h>

#include <QSortFilterProxyModel>

namespace {

BackupSetData session(const char* path, QDateTime date, qint64 files, qint64 size, qint64 diff, qint64 added)
{
    BackupSetData data;
    data.setBackupset_path(QString::fromLatin1(path));
    data.setBackupset_completed_date(date);
    data.setTotal_scanned_files(files);
    data.setTotal_scanned_size(size);
    data.setDiffsize(diff);
    data.setAdded_or_modified(added);
    return data;
}

struct HistoryFixture {
    // The formatter makes size texts predictable: 1500000 becomes "1500 kB". The model stands
    // before the proxy so that it outlives it.
    BackupHistoryModel model{[](double bytes) { return QStringLiteral("%1 kB").arg(bytes / 1000); }};
    QSortFilterProxyModel sorted;
    HistoryFixture()
    {
        const QDateTime base(QDate(2024, 3, 5), QTime(10, 0, 0));
        // The paths are out of alphabetical order, and /c has no valid date, which must show as an
        // empty cell.
        model.setBackups({session("/b", base, 10, 2000, 1500000, 2), session("/a", base.addDays(1), 9, 0, 0, 0),
                          session("/c", QDateTime(), 100, 5000, 3000, 30)});
        sorted.setSourceModel(&model);
        sorted.setSortRole(BackupHistoryModel::SortRole);
    }
    QString cell(int row, int column) const { return sorted.index(row, column).data().toString(); }
};

TEST(BackupHistoryModelTest, ColumnsShowTheirFieldsInTheStoresOrder)
{
    HistoryFixture f;
    ASSERT_EQ(f.sorted.rowCount(), 3);
    ASSERT_EQ(f.sorted.columnCount(), 6);
    EXPECT_EQ(f.cell(0, BackupHistoryModel::PathCellID), QStringLiteral("/b"));
    EXPECT_EQ(f.cell(0, BackupHistoryModel::DateCellID), QStringLiteral("5 Mar 2024 10:00"));
    EXPECT_EQ(f.cell(0, BackupHistoryModel::ScanCellID), QStringLiteral("10"));
    EXPECT_EQ(f.cell(0, BackupHistoryModel::ScanSizeCellID), QStringLiteral("2 kB"));
    EXPECT_EQ(f.cell(0, BackupHistoryModel::DiffCellID), QStringLiteral("1500 kB"));
    EXPECT_EQ(f.cell(0, BackupHistoryModel::AddorModifyCellID), QStringLiteral("2"));
    EXPECT_EQ(f.cell(2, BackupHistoryModel::DateCellID), QString());
    EXPECT_EQ(f.cell(1, BackupHistoryModel::AddorModifyCellID), QStringLiteral("0"));
}

TEST(BackupHistoryModelTest, SortsByTheValueNotTheText)
{
    HistoryFixture f;
    f.sorted.sort(BackupHistoryModel::ScanCellID, Qt::AscendingOrder);
    EXPECT_EQ(f.cell(0, BackupHistoryModel::PathCellID), QStringLiteral("/a"));  // 9 before 10 before 100
    EXPECT_EQ(f.cell(2, BackupHistoryModel::PathCellID), QStringLiteral("/c"));
    // The differences are 1500000, 0 and 3000, so /b leads by value; as text, "3 kB" would come
    // before "1500 kB".
    f.sorted.sort(BackupHistoryModel::DiffCellID, Qt::DescendingOrder);
    EXPECT_EQ(f.cell(0, BackupHistoryModel::PathCellID), QStringLiteral("/b"));
    f.sorted.sort(-1);
    EXPECT_EQ(f.cell(0, BackupHistoryModel::PathCellID), QStringLiteral("/b"));  // the store's order again
}

TEST(BackupHistoryModelTest, AnEmptyHistoryHasNoRows)
{
    // No size formatter is needed here, as there is no row to format.
    BackupHistoryModel model(nullptr);
    EXPECT_EQ(model.rowCount(), 0);
}

} // namespace
