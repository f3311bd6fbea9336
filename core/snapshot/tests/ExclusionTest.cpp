// The built-in exclusion table, the ancestor test built on it, and glob matching.
#include "SnapshotTestSupport.h"

#include "core/snapshot/DirSnapshot.h"

using namespace snapshot_test;

namespace {

// The three strings go to checkForExclusion in this order, so a row reads from the item outwards:
// its own name, the folder holding it, then the folder above that.
struct ExclusionCase {
    const char* name;
    const char* parent;
    const char* grandparent;
    int excluded;
};

// Where a rule depends on more than the name, a near miss stands beside the hit: "Cache" in
// "brave" counts under "Application Support" but not under "Library". The shape rows sit on length
// limits, so changing a string by one byte can change what it proves: "mail.att.tar" is exactly 12
// bytes and "x.mpbak" exactly 7.
const ExclusionCase kExclusionCases[] = {
    // By name alone, wherever the item lies.
    {".DS_Store", "", "", 1},
    {"Caches", "", "", 1},
    {".npm", "home", "/", 1},
    {"Message Database Spotlight cache", "x", "y", 1},
    {"QBackupd", "", "", 1},
    {"QBackupD", "", "", 0},  // names compare byte for byte
    {"Documents", "", "", 0},
    // By name and folder.
    {"Cookies", "Library", "", 1},
    {"Cookies", "Documents", "", 0},
    {"Thumbnails", "iPhoto Library.photolibrary", "", 1},
    {"Previews", "Photos Library.photoslibrary", "Pictures", 1},
    {"Cache", "discord", "anything", 1},
    {"Storage", "PersistentCache", "", 1},
    // By name, folder and the folder's parent.
    {"Cache", "brave", "Application Support", 1},
    {"Cache", "brave", "Library", 0},
    {"QuarnDrive Vask", "Application Support", "Library", 1},
    {"QuarnDrive Vask", "Application Support", "Home", 0},
    {"ByHost", "Preferences", "Library", 1},
    {"PerSitePreferences.db-wal", "Safari", "Library", 1},
    {"Mobile Applications", "iTunes Media", "iTunes", 1},
    // Rules by shape.
    {"com.apple.nsurlsessiond", "any", "Library", 1},
    {"com.apple.nsurlsessiond", "Library", "x", 0},
    {"MPBackup.tmp.", "", "", 0},  // 13 bytes: the prefix alone
    {"MPBackup.tmp.1", "", "", 1},
    {"mail.att.tar", "x.mpbak", "", 1},
    {"a.att.tar", "x.mpbak", "", 0},  // shorter than 12 bytes
    {"mail.att.tar.gz", "x.mpbak", "", 1},
    {"mail.att.tar", ".mpbak", "", 0},  // folder name shorter than 7 bytes
    {"m.att.tar.encrypted", "x.mpbak", "", 1},
    {"video.mp4.crdownload", "", "", 1},
    {"a.crdownload.part", "Downloads", "", 1},
};

TEST(ExclusionTest, BuiltInTable)
{
    // EXPECT lets the loop go on after a mismatch, so one run reports each wrong row by its three
    // names.
    for (const ExclusionCase& c : kExclusionCases)
        EXPECT_EQ(checkForExclusion(c.name, c.parent, c.grandparent), c.excluded)
            << c.name << " in " << c.parent << " in " << c.grandparent;
    // A null name is answered as excluded rather than looked up.
    EXPECT_EQ(checkForExclusion(nullptr, "", ""), 1);
    // A null grandparent must not stop a rule that needs only the name and its folder.
    EXPECT_EQ(checkForExclusion("Cookies", "Library", nullptr), 1);
}

TEST(ExclusionTest, PathIsExcludedWhenItOrAnAncestorIs)
{
    const std::pair<const char*, bool> cases[] = {
        {"/Users/u/Library/Caches/x", true},  // the ancestor "Caches"
        {"/Users/u/Documents/a.txt", false},
        {"/Library/Preferences/x", true},     // "Preferences" under "Library"
        {"/home/u/.npm/cache/x", true},
        {"/home/u/Documents/video.mp4.crdownload", true},
        {"/", false},
        {"", false},
    };
    // For "/home/u/.npm/cache/x" neither "x" nor "cache" decides; the answer comes from ".npm" two
    // levels up.
    for (const auto& [path, excluded] : cases)
        EXPECT_EQ(DirSnapshot::isNodeAtFullPathExcluded(QString::fromUtf8(path)), excluded) << path;
}

TEST(ExclusionTest, GlobLikePatternMatchesAlongThePath)
{
    struct MatchCase {
        const char* pattern;
        const char* path;
        int matched;
    } const cases[] = {
        {"c.txt", "/a/b/c.txt", 1},
        {"c.txt", "/a/b/cxtxt", 0},  // the dot is literal
        {"*.log", "/var/x/app.log", 1},
        {"b", "/a/b/c", 1},
        {"b", "/a/bc", 0},
        {"node_modules/", "/p/node_modules/", 1},
        {"a+b", "/x/a+b", 1},
        {"[", "/x/[", 1},
    };
    // A pattern without a slash has to fit a whole component, though not the last one: "b" matches
    // "/a/b/c" but not "/a/bc". Of the characters that are special in regular expressions, ".",
    // "+" and "[" stand for themselves here.
    for (const MatchCase& c : cases)
        EXPECT_EQ(_match(c.pattern, c.path), c.matched) << c.pattern << " ~ " << c.path;
    // _match2 takes a real regular expression and searches anywhere in the text, so the dot
    // matches "b" and the surrounding "xx" does no harm.
    EXPECT_EQ(_match2("a.c", "xxabcxx"), 1);
    // Anchors are honoured, so the leading "x" rules the match out.
    EXPECT_EQ(_match2("^abc$", "xabc"), 0);
    EXPECT_EQ(_match2("(", "("), 0);  // does not compile
}

} // namespace
