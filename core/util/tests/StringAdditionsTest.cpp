/*
 * Pins the string, path, encoding and pattern helpers, mostly through tables in which each row is
 * an input with its expected result. Path rows go through several functions at once, so that
 * equality, child and ancestor answers cannot drift apart. Text is built from UTF-8 where accents
 * matter, and the temporary home gives the path tests a known place to work in. Several helpers
 * report failure as a null or empty string, and the tests check which.
 */
#include "core/util/ArrayAdditions.h"
#include "core/util/DictionaryAdditions.h"
#include "core/util/StringAdditions.h"
#include "platform/paths/Paths.h"
#include "platform/testsupport/TemporaryHome.h"

#include <QFile>
#include <QFileInfo>
#include <QVariantList>

#include <gtest/gtest.h>

namespace {

// One row of the path table. A path counts as a child of itself, so a row with equal set has child
// set as well.
struct PathCase {
    const char* path;
    const char* other;
    bool equal;
    bool child;  // path lies at or below other
};

const PathCase kPathCases[] = {
    {"/Users/a/Documents/x.txt", "/Users/a", false, true},
    {"/Users/a/Documents/x.txt", "/Users/a/Documents/x.txt", true, true},
    {"/Users/a/Documents/x.txt", "/Users/b", false, false},
    {"/Users/a/", "/Users/a", true, true},
    {"/Users/a//b/", "/Users/a/b", true, true},
    {"/a/bc", "/a/b", false, false},          // whole components only
    {"/a/bc/d", "/a/b", false, false},
    {"/a/b/c", "/a/b/", false, true},
    {"/", "/", true, true},
    {"/", "/a", false, false},                // the root is a child of the root only
    {"/a", "/", false, true},                 // every absolute path is below "/"
    {"/a/./b", "/a/b", true, true},
    {"/a/x/../b", "/a/b", true, true},
    {"/a/../../b", "/b", true, true},         // nothing above the root
    {"/A/b", "/a/b", false, false},           // case matters
    {"/données/été", "/données", false, true},
    {"/donnees/x", "/données", false, false},
    {"~/Documents", "~", false, true},
    {"a/b", "a", false, true},                // relative paths walk up too
};

class PathRelations : public ::testing::TestWithParam<PathCase> {};

// Equality is asked in both directions because it must be symmetric. The ancestor question is the
// child question with its arguments swapped, so both are held to the same column.
TEST_P(PathRelations, EqualChildAncestor)
{
    const PathCase& c = GetParam();
    const QString path = QString::fromUtf8(c.path);
    const QString other = QString::fromUtf8(c.other);
    EXPECT_EQ(isEqualToPath(path, other), c.equal);
    EXPECT_EQ(isEqualToPath(other, path), c.equal);
    EXPECT_EQ(isChildOfPath(path, other), c.child);
    EXPECT_EQ(isAncestorOfPath(other, path), c.child);
}

INSTANTIATE_TEST_SUITE_P(Table, PathRelations, ::testing::ValuesIn(kPathCases));

TEST(StandardizedPath, ExpandsTildeAndResolvesComponents)
{
    const platform::testing::TemporaryHome home;
    EXPECT_EQ(standardizedPath(QStringLiteral("~")), platform::paths::home());
    EXPECT_EQ(standardizedPath(QStringLiteral("~/a/./b/")), platform::paths::home() + QStringLiteral("/a/b"));
    EXPECT_EQ(standardizedPath(QStringLiteral("/..")), QStringLiteral("/"));
    EXPECT_EQ(standardizedPath(QStringLiteral("/../x")), QStringLiteral("/x"));
    // Only the current user's "~" is expanded; another user's name after it stays as written.
    EXPECT_EQ(standardizedPath(QStringLiteral("~other/x")), QStringLiteral("~other/x"));
    EXPECT_EQ(standardizedPath(QString()), QString());
}

// The result keeps its leading slash and is measured from the base: "/a/b/c" against "/a" gives
// "/b/c", and a path equal to its base gives "/". Both sides are standardized first, so
// "/a/x/../b" counts as "/a/b". A path outside the base gives a null string, and "/a/bc/d" is
// outside "/a/b" because whole components are compared.
TEST(PathRelativeToPath, Table)
{
    struct Case {
        const char* path;
        const char* base;
        const char* expected;  // nullptr: no path
    };
    const Case cases[] = {
        {"/a/b/c", "/a", "/b/c"},
        {"/a", "/a", "/"},
        {"/a/b/", "/a/b", "/"},
        {"/x/y", "/a", nullptr},
        {"/a/bc/d", "/a/b", nullptr},
        {"/a/b/c", "/", "/a/b/c"},
        {"/a/ü/ß", "/a", "/ü/ß"},
        {"/a/x/../b", "/a", "/b"},
    };
    for (const Case& c : cases) {
        const QString result = pathRelativeToPath(QString::fromUtf8(c.path), QString::fromUtf8(c.base));
        if (c.expected)
            EXPECT_EQ(result, QString::fromUtf8(c.expected)) << c.path << " against " << c.base;
        else
            EXPECT_TRUE(result.isNull()) << c.path << " against " << c.base;
    }
}

TEST(Encodings, UrlEncodingTable)
{
    // Letters, digits and "-_.~" pass through and everything else is written as its UTF-8 bytes in
    // upper-case hex, so "é" becomes %C3%A9 and a blank %20, not "+". The percent sign is encoded
    // too, which means that encoding a text twice changes it again.
    const std::pair<const char*, const char*> cases[] = {
        {"a/b c?d=é", "a%2Fb%20c%3Fd%3D%C3%A9"},
        {"AZaz09-_.~", "AZaz09-_.~"},
        {"!*'();:@&=+$,/?%#[]", "%21%2A%27%28%29%3B%3A%40%26%3D%2B%24%2C%2F%3F%25%23%5B%5D"},
        {"100%", "100%25"},
        {"", ""},
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(stringByUrlEncoding(QString::fromUtf8(text)), QLatin1String(expected)) << text;
}

TEST(Encodings, Base64Table)
{
    // Padding is optional. In "YQ" the characters stand for 24 and 16, and 24 * 4 + 16 / 16 = 97
    // is "a". A single character carries 6 bits, too few for a byte.
    const std::pair<const char*, QByteArray> cases[] = {
        {"aGVsbG8gd29ybGQ=", QByteArrayLiteral("hello world")},
        {"aGVs\nbG8g\r\nd29y bGQ", QByteArrayLiteral("hello world")},  // breaks and blanks skipped
        {"YQ==", QByteArrayLiteral("a")},
        {"YQ", QByteArrayLiteral("a")},                                   // final group of two
        {"YWI=", QByteArrayLiteral("ab")},
        {"YWI", QByteArrayLiteral("ab")},                                 // final group of three
        {"YWJj", QByteArrayLiteral("abc")},
        {"/+8=", QByteArray("\xff\xef", 2)},
        {"", QByteArray()},
        {"Y", QByteArray()},                                              // a lone character gives nothing
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(dataByDecodingFromBase64(QString::fromLatin1(text)), expected) << text;
    // A character outside ASCII spoils the whole input: nothing is returned, although the four
    // characters before it would decode to "abc". Breaks and blanks, in contrast, are skipped.
    EXPECT_TRUE(dataByDecodingFromBase64(QStringLiteral("YWJj\u00e9")).isEmpty());
}

TEST(Encodings, POSTDataShapes)
{
    EXPECT_EQ(POSTData({}), QByteArray());
    EXPECT_EQ(POSTData({{QStringLiteral("name"), QStringLiteral("x")}}), QByteArray("name=x"));
    const QVariantMap two = {{QStringLiteral("uid"), 7}, {QStringLiteral("name"), QStringLiteral("a b")}};
    EXPECT_EQ(POSTData(two), QByteArray("name=a%20b&uid=7"));  // QVariantMap order: sorted by key
    EXPECT_EQ(POSTData(two).count('&'), 1);
    const QVariantMap values = {{QStringLiteral("b"), true},
                                {QStringLiteral("d"), 0.5},
                                {QStringLiteral("n"), qint64(5)},
                                {QStringLiteral("s"), QStringLiteral("é&=")}};
    // Values are URL-encoded, so an "&" or "=" inside one cannot be mistaken for a separator. True
    // is sent as 1.
    EXPECT_EQ(POSTData(values), QByteArray("b=1&d=0.5&n=5&s=%C3%A9%26%3D"));
    // Whole-second times stay plain decimal text, never an exponent.
    EXPECT_EQ(POSTData({{QStringLiteral("mtime"), 1700000000.0}}), QByteArray("mtime=1700000000"));
    EXPECT_EQ(POSTData({{QStringLiteral("mtime"), 1700000000.25}}), QByteArray("mtime=1700000000.25"));
    // Keys are sent as they are; what is not ASCII becomes "?".
    EXPECT_EQ(POSTData({{QStringLiteral("clé"), 1}}), QByteArray("cl?=1"));
}

// Holds two ways of matching side by side. matchesPattern treats the pattern as a regular
// expression that may match anywhere, while pathMatchesPattern looks for it as plain text: "a.c"
// matches "abc" in the first way but not in the second, and "xa.cx" in both. An empty substring
// can mean either no match or an empty match, so it does not tell the two apart.
TEST(Patterns, Table)
{
    struct Case {
        const char* text;
        const char* pattern;
        bool matches;
        bool pathMatches;
        const char* substring;
    };
    const Case cases[] = {
        {"xxabcxx", "a.c", true, false, "abc"},
        {"abc", "a.c", true, false, "abc"},
        {"xa.cx", "a.c", true, true, "a.c"},
        {"file.log", "\\.log$", true, false, ".log"},
        {"file.logx", "\\.log$", false, false, ""},
        {"a(b)", "(b)", true, true, "b"},
        {"x", "a[", false, false, ""},        // does not compile: nothing matches
        {"anything", "", true, true, ""},
    };
    for (const Case& c : cases) {
        const QString text = QString::fromUtf8(c.text);
        const QString pattern = QString::fromUtf8(c.pattern);
        EXPECT_EQ(matchesPattern(text, pattern), c.matches) << c.text << " ~ " << c.pattern;
        EXPECT_EQ(pathMatchesPattern(text, pattern), c.pathMatches) << c.text << " ~ " << c.pattern;
        EXPECT_EQ(substringMatchingPattern(text, pattern), QString::fromUtf8(c.substring))
            << c.text << " ~ " << c.pattern;
    }
}

// The result is a start and a length. "/tmp/" has 5 characters and "download_" has 9, so the run
// of six X starts at 14. The second argument is a set of characters, not a text to find: with "_-"
// the run in "a-_b" is the two characters from index 1, whatever their order.
TEST(RepeatedString, Ranges)
{
    EXPECT_EQ(rangeOfOccurrenciesOfRepeatedString(QStringLiteral("/tmp/download_XXXXXX.gz"), QStringLiteral("X")),
              (StringRange {14, 6}));
    EXPECT_EQ(rangeOfOccurrenciesOfRepeatedString(QStringLiteral("abXXX"), QStringLiteral("X")), (StringRange {2, 3}));
    EXPECT_EQ(rangeOfOccurrenciesOfRepeatedString(QStringLiteral("a-_b"), QStringLiteral("_-")), (StringRange {1, 2}));
    EXPECT_FALSE(rangeOfOccurrenciesOfRepeatedString(QStringLiteral("abc"), QStringLiteral("X")).found());
    EXPECT_FALSE(rangeOfOccurrenciesOfRepeatedString(QString(), QStringLiteral("X")).found());
}

TEST(TempPath, SharedFolderTemplatesMoveToThePrivateFolder)
{
    const platform::testing::TemporaryHome home;
    const QString privateFolder = platform::paths::privateTemporary();
    ASSERT_FALSE(privateFolder.isEmpty());
    // Both spellings of the shared folder, the literal /tmp and the platform's own temporary
    // folder, must lead to the private one.
    for (const QString& shared : {QStringLiteral("/tmp/temp_XXXXXX"), platform::paths::temporary() + "/temp_XXXXXX"}) {
        const QString name = stringByGeneratingTempPath(shared);
        const QFileInfo info(name);
        EXPECT_EQ(info.path(), privateFolder);
        EXPECT_TRUE(info.fileName().startsWith(QLatin1String("temp_")));
        EXPECT_EQ(info.fileName().size(), 11);
        // Just a name is generated here and no file is made, so the name is not reserved.
        // fileHandleWithTempPath creates the file as well.
        EXPECT_FALSE(info.exists());
        EXPECT_NE(name, stringByGeneratingTempPath(shared));
    }
    // A template elsewhere stays where it is.
    const QString own = home.filePath(QStringLiteral("partial_XXXXXX"));
    EXPECT_EQ(QFileInfo(stringByGeneratingTempPath(own)).path(), home.path());
    // Like mktemp, a template needs six X at its end.
    EXPECT_TRUE(stringByGeneratingTempPath(QStringLiteral("/tmp/temp_XXXXX")).isEmpty());
    // A suffix after the run is refused here, although fileHandleWithTempPath accepts the same
    // kind of template.
    EXPECT_TRUE(stringByGeneratingTempPath(QStringLiteral("/tmp/temp_XXXXXX.gz")).isEmpty());
}

TEST(ArrayFilter, DropsWhatThePredicateAccepts)
{
    const QVariantList numbers = {1, 2, 3, 4};
    // The predicate says what to remove, the reverse of a usual filter: it is true for 2 and 4, so
    // 1 and 3 remain in their order.
    const QVariantList odd = filteredArrayUsingBlock(numbers, [](const QVariant& n) { return n.toInt() % 2 == 0; });
    EXPECT_EQ(odd, (QVariantList {1, 3}));
    EXPECT_TRUE(filteredArrayUsingBlock(QVariantList(), [](const QVariant&) { return false; }).isEmpty());
}

} // namespace
