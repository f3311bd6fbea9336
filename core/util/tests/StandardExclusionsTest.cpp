/*
 * Checks which paths are excluded from a backup set, given where the set lies relative to the
 * home, documents and library folders. The folders are fixed example paths passed in by the test,
 * so the results do not depend on the machine's real home. Order and repeats are part of the
 * expected result, since whole lists are compared.
 */
#include "core/util/StandardExclusions.h"

#include <gtest/gtest.h>

using namespace standardexclusions;

namespace {

Folders folders()
{
    Folders f;
    f.home = QStringLiteral("/home/u");
    f.documents = {QStringLiteral("/home/u/Documents")};
    f.libraryEquivalents = {QStringLiteral("/home/u/.local/share"), QStringLiteral("/home/u/.cache")};
    return f;
}

// Built from the table itself, so it checks the prefix and the order but not the entries; the
// count of 21 below guards the table's length.
QStringList homeEntries()
{
    QStringList entries;
    for (const QString& entry : kHomeEntries)
        entries << QStringLiteral("/home/u/") + entry;
    return entries;
}

} // namespace

TEST(StandardExclusions, DependOnWhereTheSetLies)
{
    struct Case {
        const char* name;
        QString backupPath;
        QString localPath;
        QStringList expected;
    };
    const QStringList library{"/home/u/.local/share", "/home/u/.cache"};
    // A library folder is listed when it lies inside the set: for /home/u/.local that holds for
    // .local/share but not for .cache. The trailing slash in the documents row must not show up as
    // a double slash in the result.
    const Case cases[] = {
        {"home folder", "/home/u", "/home/u", homeEntries() + library},
        {"parent of home", "/home", "/home", homeEntries() + library},
        {"root", "/", "/", {}},
        {"documents", "/home/u/Documents", "/home/u/Documents/", {"/home/u/Documents/Microsoft User Data"}},
        {"other folder", "/home/u/Pictures", "/home/u/Pictures", {}},
        {"sibling with a common prefix", "/home/us", "/home/us", {}},
        {"inside the data folder", "/home/u/.local", "/home/u/.local", {"/home/u/.local/share"}},
        {"no local path", "/home/u", "", {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(standardExclusions(c.backupPath, c.localPath, folders()), c.expected) << c.name;
    EXPECT_EQ(kHomeEntries.size(), 21);
}

TEST(StandardExclusions, HomeAtTheRootGivesNoHomeEntries)
{
    Folders f = folders();
    f.home = QStringLiteral("/");
    f.libraryEquivalents.clear();
    EXPECT_TRUE(standardExclusions(QStringLiteral("/"), QStringLiteral("/"), f).isEmpty());
}

TEST(StandardExclusions, ApplicationTableKeepsItsOrderAndRepeats)
{
    const QStringList exclusions = standardExclusions(QStringLiteral("/home/u"), QStringLiteral("/home/u"), folders(),
                                                      kApplicationHomeEntries);
    // 37 table entries come first, at indexes 0 to 36, followed by the two library folders at 37
    // and 38.
    ASSERT_EQ(exclusions.size(), 37 + 2);
    EXPECT_EQ(exclusions.first(), QStringLiteral("/home/u/.RubyMine80"));
    EXPECT_EQ(exclusions.count(QStringLiteral("/home/u/.RubyMine80")), 2);
    EXPECT_EQ(exclusions.count(QStringLiteral("/home/u/.webex")), 2);
    EXPECT_EQ(exclusions.at(36), QStringLiteral("/home/u/.zoomus"));
    EXPECT_EQ(exclusions.mid(37), QStringList({"/home/u/.local/share", "/home/u/.cache"}));
}
