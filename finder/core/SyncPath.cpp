/*
 * Normalizes and takes apart slash-separated paths as plain text. standardized() rebuilds a path
 * from the parts that components() keeps, and isInside() and joined() go through it. parent() and
 * lastComponent() only search for the last slash, so they depend on the caller passing a
 * standardized path.
 */
#include "finder/core/SyncPath.h"

#include <vector>

namespace {

constexpr char kSeparator = '/';
const std::string kRoot(1, kSeparator);

// The returned views point into the caller's text and are valid only as long as it is.
std::vector<std::string_view> components(std::string_view path)
{
    std::vector<std::string_view> parts;
    size_t start = 0;
    while (start <= path.size()) {
        size_t end = path.find(kSeparator, start);
        if (end == std::string_view::npos)
            end = path.size();
        std::string_view part = path.substr(start, end - start);
        if (part == "..") {
            // A ".." with nothing left to remove is dropped, so "/../a" gives "/a".
            if (!parts.empty())
                parts.pop_back();
        } else if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
        start = end + 1;
    }
    return parts;
}

} // namespace

std::string SyncPath::standardized(std::string_view path)
{
    if (path.empty())
        return {};
    std::string result;
    for (std::string_view part : components(path)) {
        result += kSeparator;
        result += part;
    }
    // A path whose parts all cancel out, such as "/a/..", is the root and not an empty path.
    return result.empty() ? kRoot : result;
}

std::string SyncPath::parent(std::string_view standardizedPath)
{
    size_t slash = standardizedPath.rfind(kSeparator);
    if (slash == std::string_view::npos || slash == 0)
        return kRoot;
    return std::string(standardizedPath.substr(0, slash));
}

std::string SyncPath::lastComponent(std::string_view standardizedPath)
{
    size_t slash = standardizedPath.rfind(kSeparator);
    return std::string(slash == std::string_view::npos ? standardizedPath : standardizedPath.substr(slash + 1));
}

bool SyncPath::isInside(std::string_view path, std::string_view folder)
{
    if (path.empty() || folder.empty())
        return false;
    const std::string p = standardized(path);
    const std::string f = standardized(folder);
    // The root needs its own case: it already ends in the separator, so the check below would look
    // for a second one and reject "/a".
    if (f == kRoot || p == f)
        return true;
    // For "/a/bc" and "/a/b" the first four characters match, but p[4] is 'c' and not a separator,
    // so the path is outside.
    return p.size() > f.size() && p.compare(0, f.size(), f) == 0 && p[f.size()] == kSeparator;
}

std::string SyncPath::joined(std::string_view folder, std::string_view relative)
{
    // Standardizing removes the doubled slash when the folder is "/": "/" and "a" give "//a", then
    // "/a".
    return standardized(std::string(folder) + kSeparator + std::string(relative));
}
