/*
 * Checks the store of volume snapshots: one record for each volume UUID, looked up regardless of
 * case, kept in a file and replaced by a later save. Each fixture test gets its own folder and
 * newly opened store, so no record passes from one test to another. The last test does without the
 * fixture, because it needs a store that fails to open.
 */
#include "clone/service/VolumeSnap.h"

#include "clone/engine/tests/support/FixtureTree.h"

#include <gtest/gtest.h>


using qvclone::service::VolumeSnap;
using qvclone::service::VolumeSnapData;
using qvclone::test::FixtureTree;

namespace {

// The two ids differ only in their first two groups, so a lookup that compared just the tail would
// mix them up.
constexpr const char* kUuid = "5a4e6c2d-1111-4a2b-9c3d-0123456789ab";
constexpr const char* kOtherUuid = "77aa0000-2222-4a2b-9c3d-0123456789ab";

VolumeSnapData record(const QString& uuid, const QString& snapshot, qint64 seconds)
{
    // Given in UTC, so the stored time does not depend on the machine's time zone.
    return {uuid, QStringLiteral("Target"), QStringLiteral("/run/mirrorhost/") + uuid, snapshot,
        QDateTime::fromSecsSinceEpoch(seconds, Qt::UTC)};
}

class VolumeSnapStore : public ::testing::Test {
protected:
    // A fatal failure in SetUp makes gtest leave out the test body, so the tests can rely on an
    // open store.
    void SetUp() override { ASSERT_TRUE(store_.open(path())); }
    QString path() const { return QString::fromStdString(fixture_.path("lib/mirrorhost/Replikon.sqlite")); }

    // Declared before the store, so it is destroyed after it: the database is closed before its
    // folder's owner goes.
    FixtureTree fixture_;
    VolumeSnap store_;
};

} // namespace

TEST_F(VolumeSnapStore, AnEmptyStoreFindsNothing)
{
    EXPECT_FALSE(store_.volumeSnapWithVolume(kUuid).has_value());
    EXPECT_FALSE(store_.lastSnapshotWithVolume(kUuid).has_value());
    EXPECT_FALSE(store_.lastSnap().has_value());
    EXPECT_TRUE(store_.allSnaps().empty());
}

TEST_F(VolumeSnapStore, ASecondSaveForTheSameVolumeReplacesTheFirst)
{
    ASSERT_TRUE(store_.saveVolumeSnap(record(kUuid, "snap-1", 100)));
    // The same volume, its UUID printed in capitals by another tool.
    ASSERT_TRUE(store_.saveVolumeSnap(record(QString(kUuid).toUpper(), "snap-2", 200)));
    const auto all = store_.allSnaps();
    // One record with the newer values shows a replacement; a case-sensitive key would have left
    // two.
    ASSERT_EQ(all.size(), 1u);
    EXPECT_EQ(all.front().volumeSnapshot, "snap-2");
    EXPECT_EQ(all.front().createdDate.toSecsSinceEpoch(), 200);
}

TEST_F(VolumeSnapStore, LooksUpByUuidWithoutRegardToCaseAndWithoutPatterns)
{
    ASSERT_TRUE(store_.saveVolumeSnap(record(kUuid, "snap-a", 100)));
    ASSERT_TRUE(store_.saveVolumeSnap(record(kOtherUuid, "snap-b", 200)));
    EXPECT_EQ(store_.lastSnapshotWithVolume(QString(kUuid).toUpper()).value().volumeSnapshot, "snap-a");
    // "%" and "_" are wildcards of SQL's LIKE. If the lookup used it, "____" would match the
    // "1111" of the first id.
    EXPECT_FALSE(store_.lastSnapshotWithVolume("%").has_value());
    EXPECT_FALSE(store_.lastSnapshotWithVolume("5a4e6c2d-____-4a2b-9c3d-0123456789ab").has_value());
    // This record has the later date (200 against 100) and was also saved last.
    EXPECT_EQ(store_.lastSnap().value().volumeUuid, kOtherUuid);
}

TEST_F(VolumeSnapStore, RecordsOutliveTheConnection)
{
    ASSERT_TRUE(store_.saveVolumeSnap(record(kUuid, "snap-a", 100)));
    VolumeSnap reopened;
    // The first store is still open here, so the record has to be committed already for a second
    // connection to find it.
    ASSERT_TRUE(reopened.open(path()));
    const auto found = reopened.volumeSnapWithVolume(kUuid);
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(found->volumeMountpoint, QStringLiteral("/run/mirrorhost/") + kUuid);
    EXPECT_EQ(found->volumeType, "Target");
}

TEST(VolumeSnapClosed, AStoreThatCannotOpenSavesAndFindsNothing)
{
    VolumeSnap store;
    // /proc/version is a regular file, so not even root can create a database below it.
    EXPECT_FALSE(store.open("/proc/version/Replikon.sqlite"));
    EXPECT_FALSE(store.saveVolumeSnap(record(kUuid, "snap", 1)));
    EXPECT_FALSE(store.volumeSnapWithVolume(kUuid).has_value());
}
