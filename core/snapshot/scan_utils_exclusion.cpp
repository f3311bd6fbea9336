// The built-in exclusion table: system, cache and application folders that are never transferred.
#include "core/snapshot/scan_utils.h"

#include <unordered_map>

namespace {

// Excluded by their name alone.
constexpr std::string_view kExcludedNames[] = {
    ".DS_Store", ".cocoapods", ".cpan", ".npm", ".atom", ".node-gyp", ".itmstransporter", ".rvm",
    "Backups.backupdb", ".localized", "Thumbs.db", "iPod Photo Cache", "Apple TV Photo Cache",
    ".TemporaryItems", ".vbt5", ".AppleDB", ".AppleDouble", ".AppleDesktop", "Saved Application State",
    "Caches", "QBackupd", "MPBackup.temp", ".Spotlight-V100", ".DocumentRevisions-V100", ".fseventsd",
    ".apdisk", ".Sparkle", "CacheStorage", "Message Database Spotlight cache",
};

// A rule naming the folder (and the folder's parent, when not empty) the names are excluded in.
struct PlaceRule {
    // Compared with the name of the folder that holds the item, byte for byte, so case matters.
    std::string_view parent;
    // When this is empty, excludesByPlace does not look at the real grandparent. With "iTunes
    // Media" under "iTunes", the folder "Mobile Applications" is skipped in iTunes/iTunes Media
    // but kept in an "iTunes Media" folder that lies elsewhere.
    std::string_view grandparent;
    std::initializer_list<std::string_view> names;
};

// ExclusionTable stores pointers to these entries and views of their names, so the array has to
// live as long as the table does. One parent may appear in several rules, as "Application Support"
// does with and without a grandparent. The order of the rules has no effect on the result, since
// one match is enough.
const PlaceRule kPlaceRules[] = {
    {"Photos Library.photoslibrary", "",
     {"scopes", "internal", "external", "database", "Previews", "private", "resources", "resource", "Thumbnails"}},
    {"iPhoto Library", "", {"Thumbnails", "Previews"}},
    {"iPhoto Library.photolibrary", "", {"Thumbnails", "Previews"}},
    {"iTunes", "", {"Album Artwork"}},
    {"en_US", "", {"Configuration"}},
    {"PersistentCache", "", {"Storage"}},
    {"com.operasoftware.Opera", "", {"Extensions"}},
    {"discord", "", {"Cache"}},
    {"Application Support", "", {"Plex Media Player"}},
    {"Library", "",
     {"Cookies", "Preferences", "PreferencePanes", "Receipts", "SyncedPreferences", "Logs", "Containers",
      "Group Containers"}},
    {"iTunes Media", "iTunes", {"Mobile Applications"}},
    {"Application Support", "Library",
     {"QBackupD", "QuarnDrive Vask", "QuarnSpace", "QuarnSync Vask", "QuarnDrive", "iLifeAssetManagement",
      "Google", "JetBrains", "Skype"}},
    {"Atom", "Application Support", {"Cache"}},
    {"Little Snitch", "Application Support", {"ConnectionsCache.sqlite"}},
    {"Transmit", "Application Support", {"Updates"}},
    {"brave", "Application Support", {"Extensions", "Cache"}},
    {"Developer", "Library", {"Metadata", "Shared"}},
    {"MobileDevice", "Library", {"Software Images"}},
    {"Parallels", "Library", {"Downloads"}},
    {"Preferences", "Library", {"ByHost"}},
    {"Safari", "Library",
     {"CloudBookmarksMigrationCoordinator", "Databases", "Extensions", "Favicon Cache", "LocalStorage",
      "RemoteNotifications", "Template Icons", "Touch Icons Cache", "AutoFillCorrections.db",
      "AutoFillCorrections.db-wal", "CloudAutoFillCorrections.db", "CloudAutoFillCorrections.db-wal",
      "PerSitePreferences.db", "PerSitePreferences.db-wal"}},
};

// Matched by name and grandparent with any parent between them, for example
// Library/X/com.apple.nsurlsessiond. A PlaceRule cannot express this because its parent is
// compared in every case.
constexpr std::string_view kSessionDaemonName = "com.apple.nsurlsessiond";
constexpr std::string_view kSessionDaemonGrandparent = "Library";
constexpr std::string_view kBackupTemporaryPrefix = "MPBackup.tmp.";
constexpr std::string_view kBackupFolderSuffix = ".mpbak";
// ".mpbak" has 6 characters, so 7 demands at least one character before the suffix.
constexpr size_t kBackupFolderMinLength = 7;
// One more than the 11 characters of ".att.tar.gz". The same floor applies to the shorter
// ".att.tar", which therefore needs four characters before it.
constexpr size_t kBackupArchiveMinLength = 12;
// One more than the 18 characters of ".att.tar.encrypted".
constexpr size_t kEncryptedArchiveMinLength = 19;
constexpr std::string_view kPartialDownloadMark = ".crdownload";

// Every name the table mentions, with the places where it is excluded (an empty parent: anywhere).
class ExclusionTable {
public:
    // Turns both lists into one map from name to rules, so that a check costs one lookup plus a
    // walk over the few rules for that name. The keys are views of string literals, which last for
    // the whole run.
    ExclusionTable()
    {
        // A null rule marks a name that is excluded wherever it lies.
        for (std::string_view name : kExcludedNames)
            m_rules[name].push_back(nullptr);
        for (const PlaceRule& rule : kPlaceRules) {
            // A name can collect several rules: "Thumbnails" ends up with three, one for each
            // photo library folder that lists it.
            for (std::string_view name : rule.names)
                m_rules[name].push_back(&rule);
        }
    }

    // True as soon as one rule for the name fits. The comparison is exact, with no wildcards or
    // case folding.
    bool excludesByPlace(std::string_view name, std::string_view parent, std::string_view grandparent) const
    {
        auto found = m_rules.find(name);
        if (found == m_rules.end())
            return false;
        for (const PlaceRule* rule : found->second) {
            if (!rule)
                return true;
            // The parent has to match even when the grandparent is left open. No rule has an empty
            // parent, so an item passed without one can be excluded here by its name alone.
            if (rule->parent == parent && (rule->grandparent.empty() || rule->grandparent == grandparent))
                return true;
        }
        return false;
    }

private:
    std::unordered_map<std::string_view, std::vector<const PlaceRule*>> m_rules;
};

// Both the folder and the file must fit: "a.att.tar.gz" in "b.mpbak" just reaches the minimum
// lengths of 12 and 7 and matches, while the same file in a folder "b" does not.
bool isBackupArchive(std::string_view name, std::string_view parent)
{
    if (name.size() < kBackupArchiveMinLength || parent.size() < kBackupFolderMinLength ||
        !parent.ends_with(kBackupFolderSuffix))
        return false;
    // The longer minimum is tested for the encrypted form alone, because the first test already
    // covers the other two endings.
    return name.ends_with(".att.tar.gz") || name.ends_with(".att.tar") ||
           (name.size() >= kEncryptedArchiveMinLength && name.ends_with(".att.tar.encrypted"));
}

} // namespace

// Returns 1 to skip the item and 0 to keep it. The checks are independent of each other, so their
// order changes the cost but not the answer.
int checkForExclusion(std::string_view name, std::string_view parentName, std::string_view grandparentName)
{
    // Built on the first call, which C++ guards against concurrent callers, and then read through
    // const access.
    static const ExclusionTable table;
    if (table.excludesByPlace(name, parentName, grandparentName))
        return 1;
    if (name == kSessionDaemonName && grandparentName == kSessionDaemonGrandparent)
        return 1;
    // The size test keeps a name that is just the prefix; "MPBackup.tmp.1" is excluded.
    if (name.size() > kBackupTemporaryPrefix.size() && name.starts_with(kBackupTemporaryPrefix))
        return 1;
    if (isBackupArchive(name, parentName))
        return 1;
    // The mark may stand anywhere in the name, so "film.crdownload.old" is excluded too.
    return name.find(kPartialDownloadMark) != std::string_view::npos ? 1 : 0;
}

// An item without a name counts as excluded, so callers skip it.
int checkForExclusion(const char* name, const char* parentName, const char* grandparentName)
{
    if (!name)
        return 1;
    // Building a string_view from a null pointer is undefined, so null parents become empty text
    // first.
    return checkForExclusion(std::string_view(name), std::string_view(parentName ? parentName : ""),
                             std::string_view(grandparentName ? grandparentName : ""));
}
