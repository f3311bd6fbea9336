/*
 * Checks that values survive being written and read as property lists in both XML and binary form,
 * and that what cannot be read or written exactly ends in an error instead of a wrong value. A
 * table of values goes through PropertyList::toData and fromData, and sameValue compares the
 * results by type as well as content. Documents put together by hand test the reader apart from
 * the writer, and cut or bit-flipped documents test how it fails. The last tests go through
 * writeFile and readFile in a temporary home and look at file modes, leftovers and error domains.
 */
#include "platform/values/FileIO.h"
#include "platform/values/PropertyList.h"
#include "platform/testsupport/TemporaryHome.h"

#include <gtest/gtest.h>

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QUrl>
#include <QVariantHash>

#include <cstring>
#include <limits>
#include <sys/stat.h>

using platform::Error;
using platform::PropertyList;
using Format = PropertyList::Format;

namespace platform {
// GoogleTest finds this by argument-dependent lookup, so it has to sit in the namespace that
// encloses PropertyList; in the unnamed namespace below it would not be found for a Format.
void PrintTo(PropertyList::Format format, std::ostream* out)
{
    *out << (format == PropertyList::Format::Xml ? "xml" : "binary");
}
} // namespace platform

namespace {

constexpr qint64 kInt64Min = std::numeric_limits<qint64>::min();
constexpr qint64 kInt64Max = std::numeric_limits<qint64>::max();
constexpr quint64 kUInt64Max = std::numeric_limits<quint64>::max();

// Gives failure messages a text that shows the variant's type next to its value, since a mismatch
// may be one of type alone.
QString describe(const QVariant& value)
{
    QString text;
    // The temporary QDebug is destroyed at the end of this statement, so its output has reached
    // the string before the return.
    QDebug(&text) << value;
    return text;
}

// Equal in type as well as value, all the way down: a reader that hands back an
// int where a qlonglong is promised, or a local time for a UTC one, fails here.
bool sameValue(const QVariant& a, const QVariant& b)
{
    // QVariant's own comparison converts between number types, so an int 42 would equal a
    // qlonglong 42. Comparing the types first rules that out.
    if (a.typeId() != b.typeId())
        return false;
    if (a.typeId() == QMetaType::QVariantMap) {
        const QVariantMap left = a.toMap();
        const QVariantMap right = b.toMap();
        // QVariantMap keeps its keys sorted, so equal key lists mean equal key sets. Without this
        // test, a key found only on the right would go unnoticed by the loop, which walks the left
        // map.
        if (left.keys() != right.keys())
            return false;
        for (auto it = left.cbegin(); it != left.cend(); ++it) {
            if (!sameValue(it.value(), right.value(it.key())))
                return false;
        }
        return true;
    }
    if (a.typeId() == QMetaType::QVariantList) {
        const QVariantList left = a.toList();
        const QVariantList right = b.toList();
        if (left.size() != right.size())
            return false;
        for (qsizetype i = 0; i < left.size(); ++i) {
            if (!sameValue(left.at(i), right.at(i)))
                return false;
        }
        return true;
    }
    // QDateTime equality compares instants: 01:00 at UTC+1 equals 00:00 UTC. The time spec is
    // compared too, so that a date in local time does not pass for one in UTC.
    if (a.typeId() == QMetaType::QDateTime)
        return a.toDateTime() == b.toDateTime() && a.toDateTime().timeSpec() == b.toDateTime().timeSpec();
    return a == b;
}

// The tables expect integers back as qlonglong while they fit and as qulonglong above kInt64Max. A
// bare literal such as 42 makes an int variant, which sameValue would reject, so expected values
// are built with these helpers.
QVariant longLong(qint64 value) { return QVariant::fromValue(qlonglong(value)); }
QVariant unsignedLongLong(quint64 value) { return QVariant::fromValue(qulonglong(value)); }
QDateTime utc(qint64 msecsSince1970) { return QDateTime::fromMSecsSinceEpoch(msecsSince1970, Qt::UTC); }

// One value with what is expected back. An invalid readAsXml, the {} of most rows, means that the
// XML form gives back the same as the binary one.
struct RoundTrip {
    const char* name;
    QVariant written;
    QVariant read;       // what both forms give back
    QVariant readAsXml;  // when the XML form gives back something else
};

void PrintTo(const RoundTrip& row, std::ostream* out) { *out << row.name; }

// These objects are initialised at run time in the order they are defined, and kRoundTrips copies
// them, so they have to stay above it.
const QDateTime kDate = utc(1614834367890);            // 2021-03-04T05:06:07.890Z
const QDateTime kDateBefore2001 = utc(978307198250);   // 2000-12-31T23:59:58.250Z
const QDateTime kMoonLanding = utc(-14182940000);      // 1969-07-20T20:17:40Z
const QDateTime k1900 = utc(-2208988799750);           // 1900-01-01T00:00:00.250Z
const QDateTime k2100 = utc(4102444800750);            // 2100-01-01T00:00:00.750Z

// Mixes lists and dictionaries several levels deep, with empty ones among them. The byte array is
// given its length because it starts with a NUL, which would otherwise end it at once.
QVariantMap nestedContainers()
{
    return QVariantMap{
        {QStringLiteral("list"),
         QVariantList{longLong(1), QStringLiteral("two"),
                      QVariantMap{{QStringLiteral("three"), QVariantList{true, QByteArray("\0x", 2)}}}}},
        {QStringLiteral("map"),
         QVariantMap{{QStringLiteral("a"), QVariantMap{{QStringLiteral("b"), QVariantMap{}}}}}},
        {QStringLiteral("empty list"), QVariantList{}},
    };
}

// Narrow integers widen to qlonglong, float to double, and a date in another zone comes back in
// UTC. XML drops fractions of a second towards the earlier second, also for dates before a
// reference point: 978307198250 reads as 978307198000, though it lies 1.75 seconds before 2001 and
// rounding towards zero from there would give 978307199000. The "dataWithNuls" literal is split
// after \xff because the hex escape would otherwise take in the letters "abc".
const RoundTrip kRoundTrips[] = {
    {"string", QStringLiteral("plain"), QStringLiteral("plain"), {}},
    {"nonAsciiString", QStringLiteral(u"héllo wörld — 日本語 🚀"), QStringLiteral(u"héllo wörld — 日本語 🚀"), {}},
    {"markupCharacters", QStringLiteral("<a href=\"x\">&amp;</a> ' \t\n"),
     QStringLiteral("<a href=\"x\">&amp;</a> ' \t\n"), {}},
    {"emptyString", QString(""), QString(""), {}},
    {"true", true, true, {}},
    {"false", false, false, {}},
    {"zero", 0, longLong(0), {}},
    {"int", 42, longLong(42), {}},
    {"negativeInt", -42, longLong(-42), {}},
    {"int64Min", longLong(kInt64Min), longLong(kInt64Min), {}},
    {"int64Max", longLong(kInt64Max), longLong(kInt64Max), {}},
    {"uint32Max", QVariant::fromValue(std::numeric_limits<quint32>::max()), longLong(4294967295LL), {}},
    {"smallUnsigned", unsignedLongLong(7), longLong(7), {}},
    {"justAboveInt64Max", unsignedLongLong(quint64(kInt64Max) + 1), unsignedLongLong(quint64(kInt64Max) + 1), {}},
    {"uint64Max", unsignedLongLong(kUInt64Max), unsignedLongLong(kUInt64Max), {}},
    {"real", 3.14159, 3.14159, {}},
    {"tinyNegativeReal", -2.5e-300, -2.5e-300, {}},
    {"wholeReal", 2.0, 2.0, {}},
    {"float", 1.5f, 1.5, {}},
    {"dateWithMilliseconds", kDate, kDate, utc(1614834367000)},
    {"dateBefore2001", kDateBefore2001, kDateBefore2001, utc(978307198000)},
    {"dateBefore1970", kMoonLanding, kMoonLanding, {}},
    {"date1900", k1900, k1900, utc(-2208988800000)},
    {"date2100", k2100, k2100, utc(4102444800000)},
    {"firstDateOfTheFormsYears", utc(-30610224000000), utc(-30610224000000), {}},  // 1000-01-01
    {"lastDateOfTheFormsYears", utc(253402300799999), utc(253402300799999), utc(253402300799000)},
    {"dateInAnotherZone", QDateTime::fromMSecsSinceEpoch(1614834367000, Qt::OffsetFromUTC, 3600),
     utc(1614834367000), {}},
    {"dataWithNuls", QByteArray("\0\x01\xff" "abc\0", 7), QByteArray("\0\x01\xff" "abc\0", 7), {}},
    {"emptyData", QByteArray(), QByteArray(), {}},
    {"emptyDictionary", QVariantMap{}, QVariantMap{}, {}},
    {"emptyArray", QVariantList{}, QVariantList{}, {}},
    {"nestedContainers", nestedContainers(), nestedContainers(), {}},
    {"stringListIsAnArray", QStringList{QStringLiteral("a"), QStringLiteral("b")},
     QVariantList{QStringLiteral("a"), QStringLiteral("b")}, {}},
    {"hashIsADictionary", QVariantHash{{QStringLiteral("k"), true}}, QVariantMap{{QStringLiteral("k"), true}}, {}},
};

// The parameter pairs one row with one format, so a failure names both.
class PropertyListRoundTrip : public ::testing::TestWithParam<std::tuple<RoundTrip, Format>> {};

} // namespace

TEST_P(PropertyListRoundTrip, GivesBackTheValue)
{
    const auto& [row, format] = GetParam();
    // The separate XML expectation applies only to the XML form and only when the row sets one;
    // the binary form is held to row.read in either case.
    const QVariant expected = format == Format::Xml && row.readAsXml.isValid() ? row.readAsXml : row.read;
    // The init-capture makes a copy of format, because C++17 does not let a lambda capture a
    // structured binding by its plain name.
    const auto roundTrip = [format = format](const QVariant& root) {
        Error error;
        const QByteArray bytes = PropertyList::toData(root, format, &error);
        // EXPECT is used because ASSERT returns without a value, which does not compile in a
        // lambda that returns a QVariant. After a failed write the read still runs, on whatever
        // bytes came back.
        EXPECT_FALSE(error) << error.description().toStdString();
        const QVariant back = PropertyList::fromData(bytes, &error);
        EXPECT_FALSE(error) << error.description().toStdString();
        return back;
    };
    // As the whole document, and inside a dictionary as settings hold values.
    const QVariant whole = roundTrip(row.written);
    EXPECT_TRUE(sameValue(whole, expected))
        << "got " << describe(whole).toStdString() << ", expected " << describe(expected).toStdString();
    const QVariantMap document = roundTrip(QVariantMap{{QStringLiteral("key"), row.written}}).toMap();
    EXPECT_TRUE(sameValue(document, QVariantMap{{QStringLiteral("key"), expected}}))
        << "got " << describe(document).toStdString();
}

INSTANTIATE_TEST_SUITE_P(PropertyList, PropertyListRoundTrip,
                         ::testing::Combine(::testing::ValuesIn(kRoundTrips),
                                            ::testing::Values(Format::Xml, Format::Binary)),
                         [](const auto& info) {
                             // GoogleTest wants unique names made of letters, digits and
                             // underscores, so the row names have to keep to that. The row "int"
                             // runs as "int_xml" and "int_binary".
                             return std::string(std::get<0>(info.param).name)
                                 + (std::get<1>(info.param) == Format::Xml ? "_xml" : "_binary");
                         });

TEST(PropertyList, WritesTheFormAskedFor)
{
    const QVariantMap document{{QStringLiteral("a"), 1}};
    // The round trips compare values, not bytes, so the start of the output is looked at here to
    // show that the format argument decides the form.
    EXPECT_TRUE(PropertyList::toData(document, Format::Binary).startsWith("bplist00"));
    const QByteArray xml = PropertyList::toData(document, Format::Xml);
    EXPECT_TRUE(xml.startsWith("<?xml"));
    EXPECT_TRUE(xml.contains("<key>a</key>"));
}

TEST(PropertyList, ReadsDocumentsWrittenByOtherTools)
{
    // Hand-written XML as an editor or another program leaves it.
    const QByteArray xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                           "<plist version=\"1.0\"><dict>"
                           "<key>big</key><integer>18446744073709551615</integer>"
                           "<key>negative</key><integer>-7</integer>"
                           "<key>when</key><date>2020-01-02T03:04:05Z</date>"
                           "<key>blob</key><data>AAEC</data>"
                           "<key>ok</key><true/>"
                           "</dict></plist>";
    Error error;
    const QVariantMap map = PropertyList::fromData(xml, &error).toMap();
    ASSERT_FALSE(error) << error.description().toStdString();
    // This number is above kInt64Max, so it has to arrive as qulonglong, while the -7 below
    // arrives as qlonglong.
    EXPECT_TRUE(sameValue(map.value(QStringLiteral("big")), unsignedLongLong(kUInt64Max)));
    EXPECT_TRUE(sameValue(map.value(QStringLiteral("negative")), longLong(-7)));
    EXPECT_TRUE(sameValue(map.value(QStringLiteral("when")), utc(1577934245000)));
    // AAEC is the base64 text of the bytes 0, 1 and 2. The length is explicit because the first of
    // them is a NUL.
    EXPECT_TRUE(sameValue(map.value(QStringLiteral("blob")), QByteArray("\0\x01\x02", 3)));
    EXPECT_TRUE(sameValue(map.value(QStringLiteral("ok")), true));
}

namespace {

// Seconds from the format's reference date, 2001-01-01T00:00:00Z.
constexpr qint64 kReferenceDateMsecs = 978307200000;

// A binary document holding one date as another program writes it: an 8-byte
// big-endian real, then a one-entry offset table and the trailer.
QByteArray binaryDocumentWithDate(double secondsSinceReference)
{
    // The nine bytes are the eight-byte header and the marker of the date object, so object 0
    // starts at offset 8.
    QByteArray bytes("bplist00\x33", 9);
    quint64 bits = 0;
    // Copies the bit pattern of the real without converting its value. The shifts below then write
    // the highest byte first, whatever the byte order of the machine.
    std::memcpy(&bits, &secondsSinceReference, sizeof bits);
    for (int shift = 56; shift >= 0; shift -= 8)
        bytes.append(char((bits >> shift) & 0xff));
    bytes.append(char(8));                          // offset of object 0
    bytes.append(QByteArray(6, '\0'));
    bytes.append(char(1)).append(char(1));          // offset and reference sizes
    bytes.append(QByteArray(7, '\0')).append(char(1)); // one object
    bytes.append(QByteArray(8, '\0'));              // the top object is object 0
    // 8 header bytes, 1 marker and 8 bytes of real put the offset table at 17. A change to the
    // parts before it has to change this number and the object offset to match.
    bytes.append(QByteArray(7, '\0')).append(char(17)); // where the offset table starts
    return bytes;
}

// The date sits under the key "d", which the tests look up again. The text goes in unescaped, so
// it must not contain markup characters.
QByteArray xmlDocumentWithDate(const char* text)
{
    return QByteArray("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict><key>d</key><date>")
        + text + QByteArray("</date></dict></plist>");
}

struct DateCase {
    const char* name;
    const char* xml;  // the XML form's text, or null where it cannot hold the date
    qint64 msecsSince1970;
};

// Around the edges of a 32-bit count of seconds from 2001 (1932-12-13 and
// 2069-01-19), of 1970, and of the reference date itself.
const DateCase kDates[] = {
    {"1900", "1900-01-01T00:00:00Z", -2208988800000},
    {"lastSecondBeforeThe32BitRange", "1932-12-13T20:45:51Z", -1169176449000},
    {"firstSecondOfThe32BitRange", "1932-12-13T20:45:52Z", -1169176448000},
    {"1933", "1933-06-07T12:00:00Z", -1154001600000},
    {"lastSecondBefore1970", "1969-12-31T23:59:59Z", -1000},
    {"1970", "1970-01-01T00:00:00Z", 0},
    {"referenceDate", "2001-01-01T00:00:00Z", kReferenceDateMsecs},
    {"2069", "2069-01-19T03:14:07Z", 3125790847000},
    {"firstSecondAfterThe32BitRange", "2069-01-19T03:14:08Z", 3125790848000},
    {"2100", "2100-01-01T00:00:00Z", 4102444800000},
    {"9999", "9999-12-31T23:59:59Z", 253402300799000},
    {"fractionIn1900", nullptr, -2208988799750},
    {"fractionIn2100", nullptr, 4102444800750},
    {"fractionJustBeforeTheReferenceDate", nullptr, kReferenceDateMsecs - 750},
    {"fractionJustBefore1970", nullptr, -500},
};

} // namespace

TEST(PropertyList, ReadsDatesOfAnyYearExactly)
{
    for (const DateCase& row : kDates) {
        const QDateTime expected = utc(row.msecsSince1970);
        // The fractions in the table are quarters or halves of a second, which a double holds
        // exactly, so the comparison can be exact. For 1970 this gives (0 - 978307200000) / 1000 =
        // -978307200 seconds; for "fractionJustBeforeTheReferenceDate" it gives -0.75.
        const double seconds = double(row.msecsSince1970 - kReferenceDateMsecs) / 1000.0;
        Error error;
        const QVariant binary = PropertyList::fromData(binaryDocumentWithDate(seconds), &error);
        EXPECT_FALSE(error) << row.name << ": " << error.description().toStdString();
        EXPECT_TRUE(sameValue(binary, expected)) << row.name << ": got " << describe(binary).toStdString();
        // Rows with a fraction have no XML text, since that form carries whole seconds; they test
        // the binary reader alone.
        if (!row.xml)
            continue;
        const QVariant xml = PropertyList::fromData(xmlDocumentWithDate(row.xml), &error).toMap().value("d");
        EXPECT_FALSE(error) << row.name << ": " << error.description().toStdString();
        EXPECT_TRUE(sameValue(xml, expected)) << row.name << ": got " << describe(xml).toStdString();
    }
}

TEST(PropertyList, DatesItCannotReadExactlyAreErrors)
{
    // The XML form carries whole seconds in UTC; anything else would be read
    // as some other time.
    const char* const texts[] = {
        "2001-01-01T00:00:00.5Z", "2001-01-01T00:00:00+01:00", "2001-01-01T00:00:00", "2001-02-30T00:00:00Z",
        "not a date", "", "10000-01-01T00:00:00Z",
    };
    for (const char* text : texts) {
        // A new Error for each text keeps the code of the previous failure from satisfying the
        // checks.
        Error error;
        // One bad date fails the whole document; a dictionary that merely lacks "d" would be valid
        // and fail here.
        EXPECT_FALSE(PropertyList::fromData(xmlDocumentWithDate(text), &error).isValid()) << text;
        EXPECT_EQ(error.code, PropertyList::kErrorMalformed) << text;
        // The message has to speak of the date, which shows that the document was refused for that
        // and not for its surrounding markup.
        EXPECT_TRUE(error.message.contains(QLatin1String("date"))) << text << ": " << error.message.toStdString();
    }
    // NaN makes every ordered comparison false, so a range check that only asks "too small?" or
    // "too large?" lets it through. 1e300 is finite but far beyond a 64-bit count of milliseconds.
    // The last entry is 252423993600 seconds, the first moment past year 9999.
    const double seconds[] = {
        std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(), 1e300,
        (253402300800000.0 - kReferenceDateMsecs) / 1000.0,  // 10000-01-01
    };
    for (const double value : seconds) {
        Error error;
        EXPECT_FALSE(PropertyList::fromData(binaryDocumentWithDate(value), &error).isValid()) << value;
        EXPECT_EQ(error.code, PropertyList::kErrorMalformed) << value;
    }
}

TEST(PropertyList, DamagedInputIsAnError)
{
    const QVariantMap document{{QStringLiteral("paths"), QVariantList{QStringLiteral("/a"), QStringLiteral("/b")}},
                               {QStringLiteral("size"), 2048000}};
    const QByteArray binary = PropertyList::toData(document, Format::Binary);
    const QByteArray xml = PropertyList::toData(document, Format::Xml);
    struct Case {
        const char* name;
        QByteArray bytes;
    };
    // Covers no bytes at all, bytes of neither form, a binary header with nothing behind it, and
    // XML that stops before its elements are closed.
    const Case cases[] = {
        {"empty", QByteArray()},
        {"text", QByteArray("not a property list")},
        {"binaryHeaderOnly", QByteArray("bplist00")},
        {"xmlCutInHalf", xml.left(xml.size() / 2)},
        {"xmlUnclosedDictionary", QByteArray("<plist version=\"1.0\"><dict><key>a</key><string>x</string>")},
    };
    for (const Case& row : cases) {
        Error error;
        const QVariant value = PropertyList::fromData(row.bytes, &error);
        EXPECT_FALSE(value.isValid()) << row.name;
        EXPECT_EQ(error.domain, PropertyList::kErrorDomain) << row.name;
        EXPECT_EQ(error.code, PropertyList::kErrorMalformed) << row.name;
    }
    // A binary document cut anywhere, as a crash mid-write would leave it.
    for (qsizetype length = 1; length < binary.size(); ++length) {
        // A binary document ends in its trailer, so even a cut of one byte damages what the reader
        // needs to find the objects. Length 0 is the "empty" case above, and the full length is
        // left out because it is valid.
        Error error;
        EXPECT_FALSE(PropertyList::fromData(binary.left(length), &error).isValid()) << "cut at " << length;
        EXPECT_TRUE(error) << "cut at " << length;
    }
}

TEST(PropertyList, FlippedBitsNeverCrashTheReader)
{
    const QByteArray binary = PropertyList::toData(nestedContainers(), Format::Binary);
    const QByteArray xml = PropertyList::toData(nestedContainers(), Format::Xml);
    // The fixed seed repeats the same damage on each run, so a failure can be reproduced from its
    // attempt.
    QRandomGenerator random(20240501);
    constexpr int kAttempts = 3000;
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        // Odd attempts damage the binary form and even ones the XML form, 1500 each. The copy
        // detaches on its first write, so the originals stay whole for later attempts.
        QByteArray damaged = attempt % 2 ? binary : xml;
        // One to three flips. Two of them may hit the same bit and cancel out, or a flip may only
        // change a letter in a string, so a damaged document can still be readable.
        const int flips = 1 + int(random.bounded(3));
        for (int flip = 0; flip < flips; ++flip)
            damaged[qsizetype(random.bounded(quint32(damaged.size())))] ^= char(1 << random.bounded(8));
        Error error;
        const QVariant value = PropertyList::fromData(damaged, &error);
        // Either outcome is accepted, but the two signals have to agree: a valid value comes with
        // no error, and an invalid one with an error.
        EXPECT_EQ(value.isValid(), error.isNull());
    }
}

TEST(PropertyList, ValuesTheFormatCannotHoldAreRefusedByPath)
{
    struct Case {
        const char* name;
        QVariant value;
        const char* path;
    };
    // A path joins dictionary keys and list indexes counted from 0, so "/a/1" is the second
    // element of the list under "a". The two date limits lie one millisecond outside the first and
    // last dates that the round trips accept, which pins the range from both sides.
    const Case cases[] = {
        {"url", QVariantMap{{QStringLiteral("u"), QUrl(QStringLiteral("https://x.invalid"))}}, "/u"},
        {"emptyValueInList",
         QVariantMap{{QStringLiteral("a"), QVariantList{longLong(1), QVariant()}}}, "/a/1"},
        {"stringWithNul", QVariantMap{{QStringLiteral("s"), QString(QStringLiteral("a") + QChar(0) + "b")}}, "/s"},
        {"dateAfterYear9999", QVariantMap{{QStringLiteral("d"), utc(253402300800000)}}, "/d"},
        {"dateBeforeYear1000", QVariantMap{{QStringLiteral("d"), utc(-30610224000001)}}, "/d"},
        {"invalidDate", QVariantMap{{QStringLiteral("d"), QDateTime()}}, "/d"},
    };
    for (const Case& row : cases) {
        // Both forms have to refuse the same values, so whether a document can be saved does not
        // depend on the form chosen.
        for (const Format format : {Format::Xml, Format::Binary}) {
            Error error;
            EXPECT_TRUE(PropertyList::toData(row.value, format, &error).isEmpty()) << row.name;
            EXPECT_EQ(error.code, PropertyList::kErrorUnsupported) << row.name;
            // Only the end of the message is compared, which leaves its wording free but requires
            // the path to come last.
            EXPECT_TRUE(error.message.endsWith(QLatin1String(row.path))) << row.name << ": "
                                                                         << error.message.toStdString();
        }
    }
}

TEST(PropertyList, FilesAreWrittenWithTheirModeAndReadBack)
{
    platform::testing::TemporaryHome home;
    const QString path = home.filePath(QStringLiteral("schedule.plist"));
    const QVariantMap document{{QStringLiteral("enabled"), true}};
    // The second pass replaces the 0600 file left by the first, so it also shows that the new mode
    // wins over that of the file being replaced.
    for (const mode_t mode : {mode_t(0600), mode_t(0644)}) {
        Error error;
        ASSERT_TRUE(PropertyList::writeFile(path, document, Format::Xml, mode, &error))
            << error.description().toStdString();
        struct stat info {};
        ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &info), 0);
        // The mask removes the file type bits, which st_mode holds beside the permissions.
        EXPECT_EQ(info.st_mode & 0777, mode);
        EXPECT_TRUE(sameValue(PropertyList::readFile(path, &error), document));
        EXPECT_FALSE(error);
    }
    // Nothing but the file itself is left beside it.
    EXPECT_EQ(QDir(home.path()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("schedule.plist")});
}

TEST(PropertyList, FileErrorsTellMissingFromDamaged)
{
    platform::testing::TemporaryHome home;
    Error error;
    EXPECT_FALSE(PropertyList::readFile(home.filePath(QStringLiteral("absent.plist")), &error).isValid());
    // The error domain tells the two cases apart: a file that is not there reports a file error,
    // while one that is there but unreadable as a property list reports a PropertyList error.
    EXPECT_EQ(error.domain, platform::kFileErrorDomain);
    EXPECT_EQ(error.code, platform::kFileErrorNotFound);

    QFile damaged(home.filePath(QStringLiteral("damaged.plist")));
    ASSERT_TRUE(damaged.open(QIODevice::WriteOnly));
    damaged.write("bplist00\x01\x02");
    // QFile buffers its writes, so the file has to be closed before it is read by name; otherwise
    // the reader could find it still empty.
    damaged.close();
    EXPECT_FALSE(PropertyList::readFile(damaged.fileName(), &error).isValid());
    EXPECT_EQ(error.domain, PropertyList::kErrorDomain);
    EXPECT_EQ(error.code, PropertyList::kErrorMalformed);
}

TEST(PropertyList, AFailedReplaceLeavesTheTargetAlone)
{
    platform::testing::TemporaryHome home;
    // A folder in the file's place cannot be replaced by a file.
    const QString path = home.filePath(QStringLiteral("occupied.plist"));
    // Creates "occupied.plist" itself as a folder with another folder in it, so that the target is
    // neither a file nor empty.
    ASSERT_TRUE(QDir().mkpath(path + QStringLiteral("/inside")));
    Error error;
    EXPECT_FALSE(PropertyList::writeFile(path, QVariantMap{}, Format::Xml, 0600, &error));
    EXPECT_EQ(error.domain, platform::kFileErrorDomain);
    // The rename code shows that the failure came at the step that puts the new content in place,
    // not while it was being written.
    EXPECT_EQ(error.code, platform::kFileErrorRename);
    EXPECT_TRUE(QFileInfo(path + QStringLiteral("/inside")).isDir());
    // Folders are not listed with these filters, so the list is empty unless a temporary file,
    // hidden or not, was left behind.
    EXPECT_EQ(QDir(home.path()).entryList(QDir::Files | QDir::Hidden), QStringList{});

    // Here the parent folder is missing, so the write fails earlier, when the file is created. The
    // same Error is used again and has to change from the rename code to the create code.
    EXPECT_FALSE(PropertyList::writeFile(home.filePath(QStringLiteral("no/such/folder.plist")), QVariantMap{},
                                         Format::Xml, 0600, &error));
    EXPECT_EQ(error.code, platform::kFileErrorCreate);
}
