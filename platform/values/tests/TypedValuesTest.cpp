/*
 * Checks the rules by which typed reads accept or refuse a QVariant. A table gives the expected
 * result of the boolean, integer and real reads for one value per row, and one parameterised test
 * compares them all. Plain tests then cover text, data, dates and containers, which read from
 * their own kind or a close Qt relative. The last test goes through the map readers, where a
 * refused or absent value turns into the fallback.
 */
#include "platform/values/TypedValues.h"

#include <gtest/gtest.h>

#include <QVariantHash>

#include <cmath>
#include <limits>

namespace values = platform::values;

namespace {

constexpr qint64 kInt64Max = std::numeric_limits<qint64>::max();
constexpr quint64 kUInt64Max = std::numeric_limits<quint64>::max();

// One value with the result of each number read; std::nullopt means that the read has to fail. A
// failed read is thus kept apart from one that gives 0 or false.
struct NumberCase {
    const char* name;
    QVariant value;
    std::optional<bool> asBool;
    std::optional<qint32> asInt32;
    std::optional<qint64> asInt64;
    std::optional<quint64> asUInt64;
    std::optional<double> asDouble;
};

void PrintTo(const NumberCase& row, std::ostream* out) { *out << row.name; }

class NumberConversion : public ::testing::TestWithParam<NumberCase> {};

// The large rows sit between the limits of the widths: 3000000000 is above the qint32 maximum of
// 2147483647 but fits in qint64, and 9.3e18 is above the qint64 maximum of about 9.22e18 but fits
// in quint64. Fractions are dropped towards zero, so -2.9 reads as -2, which an unsigned read then
// refuses. Infinity still reads as true and as a double, though no integer can hold it.
const NumberCase kNumberCases[] = {
    {"boolTrue", true, true, 1, 1, 1u, 1.0},
    {"boolFalse", false, false, 0, 0, 0u, 0.0},
    {"intOne", 1, true, 1, 1, 1u, 1.0},
    {"intMinusOne", -1, true, -1, -1, std::nullopt, -1.0},
    {"uintAboveInt32", QVariant::fromValue(3000000000u), true, std::nullopt, 3000000000LL, 3000000000u, 3e9},
    {"int64Max", QVariant::fromValue(qlonglong(kInt64Max)), true, std::nullopt, kInt64Max, quint64(kInt64Max),
     double(kInt64Max)},
    {"uint64Max", QVariant::fromValue(qulonglong(kUInt64Max)), true, std::nullopt, std::nullopt, kUInt64Max,
     double(kUInt64Max)},
    {"realTruncates", 2.9, true, 2, 2, 2u, 2.9},
    {"negativeRealTruncates", -2.9, true, -2, -2, std::nullopt, -2.9},
    {"realZero", 0.0, false, 0, 0, 0u, 0.0},
    {"realBeyondInt64", 9.3e18, true, std::nullopt, std::nullopt, 9300000000000000000u, 9.3e18},
    {"realBeyondUInt64", 1e20, true, std::nullopt, std::nullopt, std::nullopt, 1e20},
    {"realInfinite", std::numeric_limits<double>::infinity(), true, std::nullopt, std::nullopt, std::nullopt,
     std::numeric_limits<double>::infinity()},
    {"floatNumber", 1.5f, true, 1, 1, 1u, 1.5},
    {"textOneIsNoNumber", QStringLiteral("1"), std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt},
    {"textYesIsNoBool", QStringLiteral("YES"), std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt},
    {"absent", QVariant(), std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt},
    {"dataIsNoNumber", QByteArray("1"), std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt},
};

} // namespace

TEST_P(NumberConversion, FollowsTheNumberRules)
{
    const NumberCase& row = GetParam();
    // Each number has a boolean reading, so asBool also tells whether the row counts as a number
    // at all.
    EXPECT_EQ(values::isNumber(row.value), row.asBool.has_value());
    EXPECT_EQ(values::toBool(row.value), row.asBool);
    EXPECT_EQ(values::toInt32(row.value), row.asInt32);
    EXPECT_EQ(values::toInt64(row.value), row.asInt64);
    EXPECT_EQ(values::toUInt64(row.value), row.asUInt64);
    EXPECT_EQ(values::toDouble(row.value), row.asDouble);
}

// The row names become test names, so they have to be unique and made of letters, digits or
// underscores.
INSTANTIATE_TEST_SUITE_P(TypedValues, NumberConversion, ::testing::ValuesIn(kNumberCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(TypedValues, NonNumbersReadOnlyFromTheirOwnKind)
{
    const QDateTime date = QDateTime::fromMSecsSinceEpoch(1700000000123, Qt::UTC);
    EXPECT_EQ(values::toString(QStringLiteral("x")), QStringLiteral("x"));
    // QVariant's own toString would turn 42 into "42"; the typed read has to look at the kind
    // before it converts.
    EXPECT_EQ(values::toString(42), std::nullopt);
    EXPECT_EQ(values::toString(QByteArray("x")), std::nullopt);
    EXPECT_EQ(values::toData(QByteArray("x")), QByteArray("x"));
    EXPECT_EQ(values::toData(QStringLiteral("x")), std::nullopt);
    EXPECT_EQ(values::toDate(date), date);
    // This text names the same second as the date above, yet it is refused because it is stored as
    // a string.
    EXPECT_EQ(values::toDate(QStringLiteral("2023-11-14T22:13:20Z")), std::nullopt);
    // Empty containers are used on purpose here: the kind decides, even when there is no content
    // that could fail to convert.
    EXPECT_EQ(values::toMap(QVariantList{}), std::nullopt);
    EXPECT_EQ(values::toList(QVariantMap{}), std::nullopt);
}

TEST(TypedValues, ContainersAcceptTheirQtVariants)
{
    const QVariantHash hash{{QStringLiteral("a"), 1}};
    // The extra parentheses keep the commas inside the braces from being taken as separators
    // between macro arguments.
    EXPECT_EQ(values::toMap(hash), (QVariantMap{{QStringLiteral("a"), 1}}));
    const QStringList strings{QStringLiteral("a"), QStringLiteral("b")};
    EXPECT_EQ(values::toList(strings), (QVariantList{QStringLiteral("a"), QStringLiteral("b")}));
    EXPECT_EQ(values::toStringList(QVariantList{QStringLiteral("a"), QStringLiteral("b")}), strings);
    // One element of another kind spoils the whole list rather than vanishing.
    EXPECT_EQ(values::toStringList(QVariantList{QStringLiteral("a"), 2}), std::nullopt);
}

TEST(TypedValues, MapReadsFallBackWhenAbsentOrOfAnotherKind)
{
    const QVariantMap settings{
        {QStringLiteral("UseSSL"), true},
        {QStringLiteral("chunkSize"), QVariant::fromValue(qlonglong(2048000))},
        {QStringLiteral("qBackupDUrl"), QStringLiteral("https://example.invalid")},
        {QStringLiteral("baseTime"), QStringLiteral("900")},
        {QStringLiteral("excludedPaths"), QVariantList{QStringLiteral("/a"), QStringLiteral("/b")}},
        {QStringLiteral("backuppedPaths"), QVariantMap{{QStringLiteral("/a"), QStringLiteral("/a")}}},
    };
    // No fallback is given, so the default of false would show up here if the stored value were
    // not read. The next line asks for a key that is absent and gets the fallback.
    EXPECT_TRUE(values::boolValue(settings, QStringLiteral("UseSSL")));
    EXPECT_TRUE(values::boolValue(settings, QStringLiteral("Resumable"), true));
    EXPECT_EQ(values::int64Value(settings, QStringLiteral("chunkSize")), 2048000);
    EXPECT_EQ(values::int32Value(settings, QStringLiteral("baseTime"), 900), 900);
    // The key exists but holds text, so the read returns 7, just as it would for an absent key.
    // Callers cannot tell the two cases apart through these functions.
    EXPECT_EQ(values::uint64Value(settings, QStringLiteral("qBackupDUrl"), 7u), 7u);
    // The value is stored as a qlonglong; numbers convert into one another, so a double read
    // succeeds.
    EXPECT_EQ(values::doubleValue(settings, QStringLiteral("chunkSize")), 2048000.0);
    EXPECT_EQ(values::stringValue(settings, QStringLiteral("qBackupDUrl")), QStringLiteral("https://example.invalid"));
    EXPECT_EQ(values::stringValue(settings, QStringLiteral("chunkSize"), QStringLiteral("none")),
              QStringLiteral("none"));
    EXPECT_EQ(values::stringListValue(settings, QStringLiteral("excludedPaths")),
              (QStringList{QStringLiteral("/a"), QStringLiteral("/b")}));
    // A dictionary is not a list, so the default fallback, an empty list, comes back. The next
    // line reads the same key as a dictionary and finds its one entry.
    EXPECT_TRUE(values::listValue(settings, QStringLiteral("backuppedPaths")).isEmpty());
    EXPECT_EQ(values::mapValue(settings, QStringLiteral("backuppedPaths")).size(), 1);
    EXPECT_TRUE(values::mapValue(settings, QStringLiteral("excludedPaths")).isEmpty());
    EXPECT_TRUE(values::dataValue(settings, QStringLiteral("qBackupDUrl")).isEmpty());
    // The default fallback for dates is a null QDateTime, so callers can test isValid to see
    // whether a date was read.
    EXPECT_FALSE(values::dateValue(settings, QStringLiteral("qBackupDUrl")).isValid());
}
