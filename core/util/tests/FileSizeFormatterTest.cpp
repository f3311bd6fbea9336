/*
 * Pins the text made for byte counts: which unit is chosen, how many fraction digits remain and
 * which decimal mark is used. Each table row gets a fresh formatter with the C locale, so the
 * results do not depend on the machine's settings or on an earlier row.
 */
#include "core/util/QVNeoFileSizeFormatter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

TEST(FileSizeFormatter, UnitsStepsAndDigits)
{
    struct Case {
        double bytes;
        bool decimal;
        QString expected;
    };
    const double exa = std::pow(1024.0, 6);
    // The unit is settled before rounding: 1048575 / 1024 is 1023.999, which stays in KB and
    // rounds to "1024 KB" instead of becoming "1 MB". Infinity yields no digits, just the
    // separator and unit.
    const Case cases[] = {
        {1536, false, "1.5 KB"},
        {1536, true, "1.54 KB"},
        {1024, false, "1 KB"},
        {1023, false, "1023 B"},
        {512, false, "512 B"},
        {1048576, false, "1 MB"},
        {999, true, "999 B"},
        {1000, true, "1 KB"},
        {999.9, true, "999.9 B"},
        {0, false, "0 B"},
        {-5, false, "-5 B"},
        {3 * exa, false, "3 EB"},
        {std::pow(1000.0, 6), true, "1 EB"},
        {42.08 * 1024 * 1024 * 1024, false, "42.08 GB"},
        {1048575, false, "1024 KB"},
        {std::numeric_limits<double>::infinity(), false, " B"},
    };
    for (const Case& c : cases) {
        QVNeoFileSizeFormatter formatter;
        formatter.setLocale(QLocale::c());
        formatter.setMaximumFractionDigits(2);
        formatter.setUseBaseTenUnits(c.decimal);
        const QString text = formatter.stringFromNumber(c.bytes);
        EXPECT_EQ(text, c.expected) << c.bytes;
        EXPECT_FALSE(text.contains(QChar(0))) << c.bytes;
    }
}

TEST(FileSizeFormatter, FollowsTheLocaleAndTheDigitSetting)
{
    QVNeoFileSizeFormatter formatter;
    formatter.setLocale(QLocale(QLocale::German));
    formatter.setMaximumFractionDigits(2);
    EXPECT_EQ(formatter.stringFromNumber(1536), QStringLiteral("1,5 KB"));
    formatter.setMaximumFractionDigits(0);
    EXPECT_EQ(formatter.stringFromNumber(1536), QStringLiteral("2 KB"));
    // German would normally group this as "1.023".
    EXPECT_EQ(formatter.stringFromNumber(1023 * 1024 * 1024.0), QStringLiteral("1023 MB")) << "no group separator";
}
