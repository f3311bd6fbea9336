/*
 * Checks how the schedule record is kept in its property list: what a new file holds, how reading
 * treats entries that are absent, mistyped or unknown, and how updates from two threads combine.
 * The fixture gives a test its own temporary home and the record's path inside it. Tests either
 * save through the record and look at the raw map, or write a raw map and load it through the
 * record, so a mistake shared by reading and writing does not hide itself. Comparing whole
 * dictionaries with a fresh record shows that nothing else moved.
 */
#include "app/preferences/QRScheduleConfig.h"

#include "platform/testsupport/TemporaryHome.h"
#include "platform/testsupport/XmlReadBack.h"
#include "platform/values/FileIO.h"
#include "platform/values/PropertyList.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <thread>

namespace {

using namespace schedulekeys;

class ScheduleConfigTest : public ::testing::Test {
protected:
    QVariantMap readRaw() const { return platform::PropertyList::readFile(path).toMap(); }
    // Puts entries in the file without going through setValue, which would refuse the wrong kinds
    // the reading test needs. The folder does not exist in a new home, so it is made first. A
    // failed ASSERT leaves only this helper; the calling test goes on.
    void writeRaw(const QVariantMap& contents) const
    {
        ASSERT_TRUE(QDir().mkpath(QFileInfo(path).path()));
        ASSERT_TRUE(platform::PropertyList::writeFile(path, contents, platform::PropertyList::Format::Xml));
    }

    // Must stay above path: members are initialised in declaration order, and the path has to be
    // worked out when the temporary home is already in place.
    platform::testing::TemporaryHome home;
    QString path = QRScheduleConfig::filePath();
};

TEST_F(ScheduleConfigTest, LivesInTheApplicationDataFolder)
{
    EXPECT_EQ(path, home.filePath(QStringLiteral(".local/share/QuarnDrive Vask/vaskScheduleConfig.plist")))
        << qPrintable(path);
}

TEST_F(ScheduleConfigTest, FreshRecordWritesEveryKeyWithItsInitialValue)
{
    ASSERT_FALSE(QRScheduleConfig::configFileExists(path));
    ASSERT_TRUE(QRScheduleConfig().saveToFile(path)); // creates the missing folder
    EXPECT_EQ(platform::testing::xmlProblemOf(path), QString());
    QByteArray bytes;
    ASSERT_TRUE(platform::readWholeFile(path, &bytes));
    EXPECT_TRUE(bytes.startsWith("<?xml"));

    const QVariantMap written = readRaw();
    // The file and keysToSave() have to agree on the number of keys. A key added to the record
    // changes both numbers here and the comma count in the description test.
    EXPECT_EQ(written.size(), 43);
    EXPECT_EQ(QRScheduleConfig::keysToSave().size(), 43);
    const QVariantList sevenOn(7, true);
    const struct {
        QString key;
        QVariant value;
    } cases[] = {
        {kSchedulerActive, true},
        {kCloudBackupsOn, false},
        {kCloudBackupsWeekday, sevenOn},
        {kCloudBackupsWeekdayStartTimes, QVariantList(7, QStringLiteral("06:00"))},
        {kCloudBackupsWeekdayEndTimes, QVariantList(7, QStringLiteral("18:00"))},
        {kCloudInterval, qlonglong(1)},
        {kCloudFrequency, QStringLiteral("h")},
        {kCloudSkipTimesActive, false},
        {kCloudDailyStartTime, QStringLiteral("01:00")},
        {kCloudSkipStartTime, QStringLiteral("18:00")},
        {kCloudLastBackup, QString()},
        {kLocalSkipTimesActive, true},
        {kLocalOffStartTime, QStringLiteral("06:00")},
        {kCloneSkipTimesActive, true},
        {kCloneBackupsOn, false},
        {kCloneDestinationUUID, QString()},
    };
    for (const auto& c : cases)
        EXPECT_EQ(written.value(c.key), c.value) << qPrintable(c.key);

    const auto readBack = QRScheduleConfig::initFromFile(path);
    ASSERT_TRUE(readBack.has_value());
    // Saving and reading a fresh record must change nothing, including the kind of each value as
    // far as the comparison tells them apart.
    EXPECT_EQ(readBack->dictionary(), QRScheduleConfig().dictionary());
}

TEST_F(ScheduleConfigTest, ChangedValuesRoundTrip)
{
    QRScheduleConfig config;
    QVariantList days(7, true);
    // One day differs from the rest, so a list that came back reversed or reset would not match.
    days[6] = false;
    ASSERT_TRUE(config.setValue(kCloudBackupsWeekday, days));
    ASSERT_TRUE(config.setValue(kLocalFrequency, kDaily));
    ASSERT_TRUE(config.setValue(kCloneInterval, 6));
    ASSERT_TRUE(config.setValue(kCloudLastBackup, QStringLiteral("2026-03-01 10:00:00 +0000")));
    ASSERT_TRUE(config.saveToFile(path));

    const QRScheduleConfig readBack = QRScheduleConfig::load(path);
    EXPECT_EQ(readBack.dictionary(), config.dictionary());
    EXPECT_EQ(readBack.arrayValue(kCloudBackupsWeekday), days);
    EXPECT_EQ(readBack.integerValue(kCloneInterval), 6);
}

TEST_F(ScheduleConfigTest, ReadingKeepsInitialValuesForWhatTheFileLacksOrHoldsWrongly)
{
    // The raw map holds one good value, one convertible value, two unusable ones and an unknown
    // key. The number 2 reads as true, while "many" and the three-day list are dropped whole and
    // leave the initial interval and the initial seven days.
    writeRaw({{kCloudBackupsOn, true},
              {kLocalBackupsOn, qlonglong(2)},                  // a number stands for a boolean
              {kLocalInterval, QStringLiteral("many")},         // wrong kind
              {kCloudBackupsWeekday, QVariantList(3, false)},   // not seven days
              {QStringLiteral("somethingElse"), QStringLiteral("x")}});
    const QRScheduleConfig config = QRScheduleConfig::load(path);
    QRScheduleConfig expected;
    expected.setValue(kCloudBackupsOn, true);
    expected.setValue(kLocalBackupsOn, true);
    EXPECT_EQ(config.dictionary(), expected.dictionary());

    // Saving writes only the record's own keys in their own kinds, so the unknown entry disappears
    // and the stored 2 becomes a real boolean.
    ASSERT_TRUE(config.saveToFile(path));
    EXPECT_FALSE(readRaw().contains(QStringLiteral("somethingElse")));
    EXPECT_EQ(readRaw().value(kLocalBackupsOn), QVariant(true));
}

TEST_F(ScheduleConfigTest, MissingAndDamagedFiles)
{
    // With no file, initFromFile gives an empty optional, while load falls back to a record of
    // initial values.
    EXPECT_FALSE(QRScheduleConfig::initFromFile(path).has_value());
    EXPECT_EQ(QRScheduleConfig::load(path).dictionary(), QRScheduleConfig().dictionary());

    QRScheduleConfig().saveToFile(path);
    QFile damaged(path);
    ASSERT_TRUE(damaged.open(QIODevice::WriteOnly | QIODevice::Truncate));
    // The text breaks off inside a key element, so it cannot be parsed. The file exists, though,
    // and initFromFile still returns a record with initial values: here an empty optional means
    // absent, not damaged.
    damaged.write("<?xml version=\"1.0\"?><plist><dict><key>cloud");
    damaged.close();
    const auto config = QRScheduleConfig::initFromFile(path);
    ASSERT_TRUE(config.has_value());
    EXPECT_EQ(config->dictionary(), QRScheduleConfig().dictionary());
}

TEST_F(ScheduleConfigTest, SettingRefusesWrongKindsAndNothingRestoresTheInitialValue)
{
    QRScheduleConfig config;
    EXPECT_FALSE(config.setValue(kCloudInterval, QStringLiteral("1")));
    EXPECT_FALSE(config.setValue(QStringLiteral("notAKey"), true));
    // The list has the right length of seven but holds numbers instead of strings, so the kind of
    // the entries counts as well.
    EXPECT_FALSE(config.setValue(kCloudBackupsWeekdayStartTimes, QVariantList(7, 6)));
    ASSERT_TRUE(config.setValue(kCloudDailyStartTime, QStringLiteral("03:00")));
    // An invalid QVariant is accepted and means reset: 03:00 goes back to 01:00. The dictionary
    // check below also shows that the three refused calls left no trace.
    ASSERT_TRUE(config.setValue(kCloudDailyStartTime, QVariant()));
    EXPECT_EQ(config.stringValue(kCloudDailyStartTime), QStringLiteral("01:00"));
    EXPECT_EQ(config.dictionary(), QRScheduleConfig().dictionary());
}

// The pane and the scheduler agent each change their own keys; neither undoes the other.
TEST_F(ScheduleConfigTest, UpdatesFromTwoWritersKeepEachOthersKeys)
{
    constexpr int kRounds = 50;
    // Both threads rewrite the same file, so update has to read, change and save as one step.
    // Otherwise one writer could save a record read before the other's change and put the old
    // value back. The stamps "1" to "50" are not times, but these keys check only that they get a
    // string.
    auto writer = [this](const QString& key) {
        for (int round = 1; round <= kRounds; ++round) {
            const QString stamp = QString::number(round);
            ASSERT_TRUE(QRScheduleConfig::update([&](QRScheduleConfig& c) { c.setValue(key, stamp); }, path));
        }
    };
    std::thread pane(writer, kCloudDailyStartTime);
    std::thread scheduler(writer, kCloudLastBackup);
    // Both writers must have finished before the load, as the checks expect the last stamp, "50",
    // under both keys.
    pane.join();
    scheduler.join();
    const QRScheduleConfig config = QRScheduleConfig::load(path);
    EXPECT_EQ(config.stringValue(kCloudDailyStartTime), QString::number(kRounds));
    EXPECT_EQ(config.stringValue(kCloudLastBackup), QString::number(kRounds));
    // The saved file must not be readable by the group or by others.
    EXPECT_EQ(QFileInfo(path).permissions() & (QFile::ReadOther | QFile::ReadGroup), 0);
}

TEST_F(ScheduleConfigTest, DescriptionNamesEveryKey)
{
    const QString text = QRScheduleConfig().description();
    EXPECT_TRUE(text.startsWith(QStringLiteral("<QRScheduleConfig 0x")));
    EXPECT_TRUE(text.contains(QStringLiteral(" cloudFrequency: h,")));
    // One comma follows each key's entry, so the count equals the 43 keys. A list value printed
    // with commas of its own would raise it.
    EXPECT_EQ(text.count(QLatin1Char(',')), 43);
}

} // namespace
