/*
 * Checks the conversions between stored settings and the numbers, slider positions and texts of
 * the form. They are plain functions without shared state, so most tests are tables of input and
 * expected output. Showing and writing are not exact opposites: values that are too small are
 * replaced by a default or minimum, and divisions drop the remainder.
 */
#include "app/preferences/QVSettingsValues.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

using V = QVSettingsValues;

TEST(SettingsValuesTest, StoredNumbersShownAndWrittenBack)
{
    const struct {
        const char* name;
        // One column type for all the conversions, so a single loop can run them. The chunk size
        // works in thousands (3000000 shows 3000) but the local chunk size in 1024s: 65535 / 1024
        // gives 63, and 64 is written as 65536.
        std::function<qint64(qint64)> convert;
        qint64 input;
        qint64 output;
    } cases[] = {
        {"chunk 512 shows the default", V::chunkUnitsShown, 512, 2048},
        {"chunk 3000000 shows 3000", V::chunkUnitsShown, 3000000, 3000},
        {"chunk 999 shows the default", V::chunkUnitsShown, 999, 2048},
        {"chunk units written in bytes", V::chunkBytesWritten, 2048, 2048000},
        {"local chunk truncates", V::localChunkUnitsShown, 65535, 63},
        {"local chunk written", V::localChunkBytesWritten, 64, 65536},
        {"base 900 s shows 15 min", V::baseMinutesShown, 900, 15},
        {"base 90 s shows 1 min", V::baseMinutesShown, 90, 1},
        {"base minutes written", V::baseSecondsWritten, 15, 900},
        {"timeout 0 shows 90", V::uploadTimeoutShown, 0, 90},
        {"timeout 30 shows 30", V::uploadTimeoutShown, 30, 30},
        {"sync parallel 1 shows 2", V::syncParallelShown, 1, 2},
        {"sync parallel 3 shows 3", V::syncParallelShown, 3, 3},
        {"backup parallel 0 shows 1", V::backupParallelShown, 0, 1},
        {"backup parallel 1 shows 1", V::backupParallelShown, 1, 1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.convert(c.input), c.output) << c.name;
}

TEST(SettingsValuesTest, RetentionPositions)
{
    EXPECT_EQ(V::versionPosition(5), 1);
    EXPECT_EQ(V::versionPosition(100), 10);
    EXPECT_EQ(V::versionPosition(12), 11); // not in the table: unlimited
    EXPECT_EQ(V::versionCountAt(11), -1);
    EXPECT_EQ(V::deletedDaysPosition(730), 10);
    // Unlike an unknown version count, which goes to the last position, a number of days outside
    // the table goes to the first one, whose value is -1.
    EXPECT_EQ(V::deletedDaysPosition(3), 1);
    EXPECT_EQ(V::deletedDaysAt(1), -1);
    EXPECT_EQ(V::deletedDaysAt(3), 7);
    // Out-of-range positions stay on the slider.
    EXPECT_EQ(V::versionCountAt(0), 5);
    EXPECT_EQ(V::deletedDaysAt(99), 730);
    // Each position must lead back to itself, so the table must not hold the same count twice.
    for (int position = 1; position <= V::versionCounts().size(); ++position)
        EXPECT_EQ(V::versionPosition(V::versionCountAt(position)), position);
}

TEST(SettingsValuesTest, TypedNumbers)
{
    const struct {
        const char* typed;
        // Empty when the text is not wholly a number, is out of range or is below two.
        std::optional<int> parallel;
        // Always a usable value, held between 1 and 1440 minutes: "7x" gives 7 from its leading
        // digits, while "1,500" is read as 1500 and cut to 1440.
        int baseMinutes;
    } cases[] = {
        {"3", 3, 3},        {"2", 2, 2},      {"1", std::nullopt, 1},      {"0", std::nullopt, 1},
        {"-4", std::nullopt, 1}, {"", std::nullopt, 1}, {"7x", std::nullopt, 7}, {"1,500", std::nullopt, 1440},
        {" 45", 45, 45}, {"99999999999", std::nullopt, 1440},
    };
    for (const auto& c : cases) {
        const QString text = QString::fromUtf8(c.typed);
        EXPECT_EQ(V::typedParallelCount(text), c.parallel) << c.typed;
        EXPECT_EQ(V::typedBaseMinutes(text), c.baseMinutes) << c.typed;
    }
}

TEST(SettingsValuesTest, BaseTimeText)
{
    // A part that is zero is left out, one takes the singular, and a full day stays in hours: 121
    // minutes are 2 hours and 1 minute.
    const struct {
        int minutes;
        const char* text;
    } cases[] = {
        {15, "15 minutes"}, {1, "1 minute"}, {60, "1 hour"}, {90, "1 hour, 30 minutes"},
        {1440, "24 hours"}, {121, "2 hours, 1 minute"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(V::baseTimeText(c.minutes), QString::fromUtf8(c.text)) << c.minutes;
}

} // namespace
