/*
 * Decides which badge an item shows by testing rules in a fixed order, where the first match wins.
 * It keeps no state but the existence probe; sync roots and uploading paths come in with each
 * call.
 */
#include "finder/core/BadgeRules.h"

#include "finder/core/SyncPath.h"

#include <algorithm>

std::string_view badgeIdentifier(Badge badge)
{
    switch (badge) {
    case Badge::Update:
        return "update";
    case Badge::Sync:
        return "sync";
    case Badge::Error:
        return "error";
    case Badge::Upload:
        return "upload";
    case Badge::Root:
        return "quarn";
    case Badge::None:
        break;
    }
    return {};
}

BadgeRules::BadgeRules(ExistsProbe exists)
    : m_exists(std::move(exists))
{
}

std::optional<Badge> BadgeRules::badgeFor(const std::string &path, const std::vector<std::string> &syncRoots,
                                          const std::vector<std::string> &uploadingPaths) const
{
    const std::string item = SyncPath::standardized(path);
    if (item.empty())
        return Badge::None;
    // Roots are standardized too, so both sides compare in the same form.
    auto isItem = [&](const std::string &root) { return SyncPath::standardized(root) == item; };
    if (std::any_of(syncRoots.begin(), syncRoots.end(), isItem))
        return Badge::Root;
    auto holdsItem = [&](const std::string &root) { return SyncPath::isInside(item, root); };
    if (std::none_of(syncRoots.begin(), syncRoots.end(), holdsItem))
        return Badge::None;
    auto isUploadBelow = [&](const std::string &upload) { return SyncPath::isInside(upload, item); };
    // Comes before the existence test, so an uploading path gets its badge even if the probe would
    // not find it.
    if (std::any_of(uploadingPaths.begin(), uploadingPaths.end(), isUploadBelow))
        return Badge::Upload;
    if (!m_exists(item))
        return std::nullopt;
    return Badge::Sync;
}

std::vector<std::string> BadgeRules::ancestorWalk(const std::string &path)
{
    std::vector<std::string> walk;
    // "/a/b/c" yields "/a/b/c", "/a/b" and "/a". The empty test ends the walk at once for a path
    // that standardizes to nothing.
    for (std::string item = SyncPath::standardized(path); !item.empty() && item != "/"; item = SyncPath::parent(item))
        walk.push_back(item);
    return walk;
}
