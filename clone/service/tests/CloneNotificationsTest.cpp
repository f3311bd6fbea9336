/*
 * Checks the key-value maps that the clone signals and the current-clone query carry. Each test
 * starts from a full set of facts about a run, takes some away where needed, builds the maps and
 * compares their keys, and in places their values. The maps are filled in a fixed order that stops
 * at the first missing volume, so what is absent decides how much of the rest is sent.
 */
#include "clone/service/CloneNotifications.h"

#include "interfaces/CloneServiceContract.h"

#include <gtest/gtest.h>

#include <QStringList>

using qvclone::service::CloneNotifications;
using qvclone::service::CloneRunFacts;

namespace {

// Names and UUIDs differ in every fact, so a test can tell which of the two a signal put under a
// key.
CloneRunFacts bothVolumes()
{
    CloneRunFacts facts;
    facts.sourceOption = "uuid-source";
    facts.targetOption = "uuid-target";
    facts.incremental = true;
    facts.sourceName = "Photos";
    facts.targetName = "Spare";
    facts.sourceUuid = "uuid-source";
    facts.targetUuid = "uuid-target";
    facts.taskName = "Nightly";
    return facts;
}

// Both sides of a comparison are sorted, so the tests fix which keys are present and not their
// order.
QStringList keys(const QVariantMap& map)
{
    QStringList list = map.keys();
    list.sort();
    return list;
}

QStringList sorted(QStringList list)
{
    list.sort();
    return list;
}

} // namespace

TEST(CloneNotifications, EachSignalCarriesItsKeys)
{
    const auto facts = bothVolumes();
    EXPECT_EQ(keys(CloneNotifications::started(facts)),
        sorted({"sourceDisk", "targetDisk", "incremental", "sourceName", "targetName", "taskName"}));
    EXPECT_EQ(keys(CloneNotifications::stopped(facts)), sorted({"incremental", "sourceName", "targetName", "taskName"}));
    EXPECT_EQ(keys(CloneNotifications::failed(facts, "disk full")),
        sorted({"incremental", "error", "sourceName", "targetName", "taskName"}));
    EXPECT_EQ(keys(CloneNotifications::progress(facts, 42, 0)),
        sorted({"QVCloneProgress", "incremental", "sourceName", "targetName", "state", "taskName"}));
    EXPECT_EQ(keys(CloneNotifications::completed(facts)), sorted({"incremental", "sourceUUID", "targetUUID", "taskName"}));
    // Stopped and failed name the volumes by UUID.
    EXPECT_EQ(CloneNotifications::stopped(facts).value("sourceName").toString(), "uuid-source");
    EXPECT_EQ(CloneNotifications::progress(facts, 42, 1).value("QVCloneProgress").toUInt(), 42u);
}

// The order is source, target, task name. Without a source the target and the task name go too,
// though both are known; without a target the source stays and only the task name goes with it.
TEST(CloneNotifications, AMissingVolumeDropsItsKeyAndEveryLaterOne)
{
    struct Case {
        bool source;
        bool target;
        QStringList stoppedKeys;
    };
    const Case cases[] = {
        {false, true, {"incremental"}},
        {true, false, {"incremental", "sourceName"}},
        {true, true, {"incremental", "sourceName", "targetName", "taskName"}},
    };
    for (const auto& c : cases) {
        auto facts = bothVolumes();
        // Name and UUID are cleared together, as a volume that was not found has neither; the
        // stopped map takes its names from the UUIDs.
        if (!c.source) {
            facts.sourceName.reset();
            facts.sourceUuid.reset();
        }
        if (!c.target) {
            facts.targetName.reset();
            facts.targetUuid.reset();
        }
        EXPECT_EQ(keys(CloneNotifications::stopped(facts)), sorted(c.stoppedKeys));
    }
}

TEST(CloneNotifications, CurrentCloneInfoBeforeAnyCloneHoldsOnlyProgress)
{
    // With no source name the task name is dropped as well, although one is passed; progress is
    // there even at 0.
    const auto info = CloneNotifications::currentCloneInfo(0, std::nullopt, "ignored");
    EXPECT_EQ(keys(info), QStringList{"QVCloneProgress"});
    EXPECT_EQ(keys(CloneNotifications::currentCloneInfo(10, QString("Photos"), "Nightly")),
        sorted({"QVCloneProgress", "QVCloneDriveSource", "QVCloneTaskName"}));
}
