/*
 * Runs the cache, the menu rules and the command JSON on one sync folder, /R at /h/S, and reports
 * the result through the exit code.
 */
#include "finder/core/CommandJson.h"
#include "finder/core/MenuRules.h"
#include "finder/core/StatusCache.h"

#include <cstdio>

// Exercises each part of the library once from a program without Qt.
int main()
{
    // The existence check accepts every path, so the badge does not depend on the disk.
    StatusCache cache(BadgeRules([](const std::string &) { return true; }));
    cache.apply({SyncFolderTable::RemoteToLocal{{"/R", "/h/S"}}, std::nullopt});
    const bool ok = cache.badgeFor("/h/S/f") == Badge::Sync
        && MenuRules::commandsFor({{"/h/S", true, true}}, cache.table()).size() == 2
        && CommandJson::byRemotePath("stop", {"/h/S/f"}, cache.table()).front().json == R"({"remotePath":"/R/f"})";
    std::puts(ok ? "ok" : "wrong result without Qt");
    return ok ? 0 : 1;
}
