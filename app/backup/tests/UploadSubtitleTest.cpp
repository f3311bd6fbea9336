/*
 * Tests the text shown under an upload and the way its list model gathers changes. The first test
 * feeds a table of entries straight to the static subtitle function, so no model or event loop
 * takes part. The second goes through a live model, where changes become visible after the event
 * loop has run. Both share the entry builder and a plain size formatter.
 */
#include "app/backup/QVBackupNeoStatus.h"
#include "app/widgets/QVSpaceNeoCell.h"

#include <gtest/gtest.h>

#include <QCoreApplication>

#include <limits>

namespace {

// Prints the whole byte count with a "B", so the expected texts need no rounding rules: 10485760
// becomes "10485760B".
const QVBackupNeoStatus::SizeFormatter kSize = [](double bytes) { return QStringLiteral("%1B").arg(qint64(bytes)); };
constexpr quint64 kChunk = 2048000;

QVariantMap entry(double size, double progress, double remain, double chunk)
{
    return {{QStringLiteral("NSFileSize"), size}, {QStringLiteral("progress"), progress},
            {QStringLiteral("remain_time"), remain}, {QStringLiteral("chunk_time"), chunk}};
}

TEST(UploadSubtitleTest, SubtitleTable)
{
    // Well above kChunk, so the text includes progress and time; the 1000-byte case lies below it
    // and expects the size alone.
    const double big = 10485760;
    const QString t = QStringLiteral("10485760B");
    struct Case {
        const char* name;
        QVariantMap entry;
        QString subtitle;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // The expected time is split into units: 3725 = 1 * 3600 + 2 * 60 + 5. Progress loses its
    // fraction, 42.7 giving 42%. With 59.9 seconds remaining but a chunk time of 70, the text says
    // 70 seconds, as 1 minute 10 seconds.
    const Case cases[] = {
        {"hours", entry(big, 42.7, 3725, 3), QStringLiteral("42% - %1, 1 hour 2 minutes 5 seconds left").arg(t)},
        {"minutes", entry(big, 10, 7325, 3), QStringLiteral("10% - %1, 2 hours 2 minutes 5 seconds left").arg(t)},
        {"whole minutes", entry(big, 10, 120, 3), QStringLiteral("10% - %1, 2 minutes left").arg(t)},
        {"below chunk time", entry(big, 10, 59.9, 70), QStringLiteral("10% - %1, 1 minute 10 seconds left").arg(t)},
        {"seconds", entry(big, 10, 12, 3), QStringLiteral("10% - %1, 12 seconds left").arg(t)},
        {"one second", entry(big, 10, 1, 0), QStringLiteral("10% - %1, 1 second left").arg(t)},
        // The engine's estimate before the first chunk: no "0 seconds" for every file.
        {"zero estimate", entry(big, 0, 0, 0), QStringLiteral("0% - %1").arg(t)},
        {"no estimate", entry(big, 100, -1, 3), QStringLiteral("100% - %1").arg(t)},
        {"no estimate, odd progress", entry(big, 120, -1, 3), t},
        {"not a number", entry(big, nan, 12, 3), t},
        {"small file", entry(1000, 55, 12, 3), QStringLiteral("1000B")},
    };
    for (const Case& c : cases)
        EXPECT_EQ(QVBackupNeoStatus::subtitle(c.entry, kChunk, kSize), c.subtitle) << c.name;
}

TEST(UploadSubtitleTest, BurstOfChangesResetsTheModelOnceInPathOrder)
{
    QVBackupNeoStatus model(kSize);
    // Both entries, 10 and 20 bytes, are smaller than this chunk size, hence the bare "10B"
    // expected below.
    model.setPreferredChunkSize(100);
    int resets = 0;
    QObject::connect(&model, &QAbstractItemModel::modelReset, [&resets] { ++resets; });
    model.removeAllElements();
    model.setElement(QStringLiteral("/b/two.txt"), entry(10, 1, 1, 1));
    model.setElement(QStringLiteral("/a/one.txt"), entry(20, 1, 1, 1));
    // The changes are still pending here; the single reset comes with processEvents().
    EXPECT_EQ(model.rowCount(), 0);
    QCoreApplication::processEvents();
    EXPECT_EQ(resets, 1);
    ASSERT_EQ(model.rowCount(), 2);
    EXPECT_EQ(model.index(0).data().toString(), QStringLiteral("one.txt"));
    EXPECT_EQ(model.index(1).data(QVSpaceNeoCell::SubtitleRole).toString(), QStringLiteral("10B"));
    EXPECT_FALSE(model.flags(model.index(0)) & Qt::ItemIsSelectable);
}

} // namespace
