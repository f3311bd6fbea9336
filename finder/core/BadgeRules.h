#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Which badge an item shows. "update" and "error" are installed with the
// others but no rule gives them yet.
enum class Badge { None, Update, Sync, Error, Upload, Root };

// The icon name suffix a front uses for a badge; empty for None.
std::string_view badgeIdentifier(Badge badge);

class BadgeRules
{
public:
    using ExistsProbe = std::function<bool(const std::string &path)>;

    explicit BadgeRules(ExistsProbe exists);

    // The root of a sync folder shows Root (whether or not it exists, and
    // also when it lies inside another sync folder); an item that is or
    // holds an uploading path shows Upload; other existing items inside a
    // sync folder show Sync; everything else None. No value: the item is
    // inside a sync folder but gone, so its badge is left as it is.
    std::optional<Badge> badgeFor(const std::string &path, const std::vector<std::string> &syncRoots,
                                  const std::vector<std::string> &uploadingPaths) const;

    // The path and its ancestors up to, not including, "/": the items whose
    // badges change when the path starts or stops uploading.
    static std::vector<std::string> ancestorWalk(const std::string &path);

private:
    ExistsProbe m_exists;
};
