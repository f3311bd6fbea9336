// Path helpers and pattern matching of the snapshot engine.
#include "core/snapshot/DSLog.h"
#include "core/snapshot/scan_utils.h"

#include "platform/paths/PathContainment.h"

#include <regex.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// The components of an absolute path: the text between slashes, one trailing slash ignored.
std::vector<std::string_view> splitComponents(std::string_view path)
{
    // The views point into the caller's text and are valid as long as that text is.
    std::vector<std::string_view> components;
    // Callers check isAbsolute first, because removing a character from an empty view is
    // undefined.
    path.remove_prefix(1);
    if (!path.empty() && path.back() == '/')
        path.remove_suffix(1);
    // Reached for "/" and also for "//", whose second slash counts as the trailing one.
    if (path.empty())
        return components;
    size_t start = 0;
    while (true) {
        // Repeated slashes are not merged: "/a//b" gives "a", an empty component and "b".
        const size_t slash = path.find('/', start);
        if (slash == std::string_view::npos) {
            components.push_back(path.substr(start));
            return components;
        }
        components.push_back(path.substr(start, slash - start));
        start = slash + 1;
    }
}

bool isAbsolute(std::string_view path)
{
    return !path.empty() && path.front() == '/';
}

// The components come from strndup, so they must be released with free and not delete.
void freeComponent(void* component)
{
    std::free(component);
}

// Characters that lose their meaning in the expression built from a glob-like pattern.
constexpr std::string_view kRegexSpecials = "^$.*(){}[]\\/:+";

// The pattern "*.tmp/" becomes "^(/+.+)*.*\.tmp(/+.+)*$": the slash is dropped, the star turns
// into ".*" and the dot is escaped.
std::string expressionForPattern(std::string_view pattern)
{
    if (!pattern.empty() && pattern.back() == '/')
        pattern.remove_suffix(1);
    // Any number of leading and trailing components may surround the pattern.
    const std::string anyComponents = "(/+.+)*";
    std::string expression = "^" + anyComponents;
    for (char c : pattern) {
        // ".*" matches slashes as well, so one star can span several folders.
        if (c == '*')
            expression += ".*";
        else {
            if (kRegexSpecials.find(c) != std::string_view::npos)
                expression += '\\';
            expression += c;
        }
    }
    expression += anyComponents + "$";
    return expression;
}

// An expression that does not compile counts as no match, so callers cannot tell the two apart.
// The expression is compiled again on each call.
bool matchesExpression(const std::string& expression, const std::string& text)
{
    regex_t regex;
    if (regcomp(&regex, expression.c_str(), REG_EXTENDED | REG_NOSUB) != 0)
        return false;
    const bool matched = regexec(&regex, text.c_str(), 0, nullptr, 0) == 0;
    // Needed after each successful regcomp, whether or not the text matched.
    regfree(&regex);
    return matched;
}

} // namespace

// Returns null for a relative path but an empty list for "/". The list holds its own copies, so it
// can outlive the path.
DSList* pathComponentsList(std::string_view path)
{
    if (!isAbsolute(path)) {
        DSLog("Cannot look for path components on a non-absolute path.\n");
        return nullptr;
    }
    DSList* list = DSListCreate();
    DSListSetFreeCallback(list, freeComponent);
    // The views are not zero-terminated, so strndup copies exactly their length and adds the zero.
    for (std::string_view component : splitComponents(path))
        DSListAppendValue(list, strndup(component.data(), component.size()));
    return list;
}

// Rebuilds "/a/b" from "a" and "b". An empty list gives no value instead of "/", so the root does
// not survive a round trip through pathComponentsList.
std::optional<std::string> pathFromPathComponentsList(const DSList* components)
{
    if (!components || components->values.empty())
        return std::nullopt;
    std::string path;
    for (const void* component : components->values) {
        path += '/';
        path += static_cast<const char*>(component);
    }
    return path;
}

// Rebuilding from components drops a trailing slash: "/a/b/" with "c" gives "/a/b/c", and "/" with
// "c" gives "/c". The new component is appended unchecked, slashes included.
std::optional<std::string> pathByAppendingPathComponent(std::string_view path, std::string_view component)
{
    if (!isAbsolute(path))
        return std::nullopt;
    std::string joined;
    for (std::string_view existing : splitComponents(path)) {
        joined += '/';
        joined.append(existing);
    }
    joined += '/';
    joined.append(component);
    return joined;
}

// Zero stands both for a relative path and for the root.
uint64_t pathComponents(std::string_view path)
{
    return isAbsolute(path) ? splitComponents(path).size() : 0;
}

int isAbsolutePath(std::string_view path)
{
    return isAbsolute(path) ? 1 : 0;
}

// Returns -1 when either path is relative, 0 when one contains the other and 1 when they are
// separate. A plain truth test would take -1 for unrelated.
int isPathUnrelated(std::string_view a, std::string_view b)
{
    if (!isAbsolute(a) || !isAbsolute(b))
        return -1;
    const bool contained = platform::paths::isAtOrBelow(a, b) || platform::paths::isAtOrBelow(b, a);
    return contained ? 0 : 1;
}

int _isChildOfPath(std::string_view parent, std::string_view child)
{
    return isAbsolute(parent) && isAbsolute(child) && platform::paths::isAtOrBelow(child, parent) ? 1 : 0;
}

// A real descendant has more components than its parent, so equal counts rule it out at once. This
// also rejects a path paired with itself, "/a/b" with "/a/b/" included.
int isChildOfPath(std::string_view parent, std::string_view child)
{
    if (!isAbsolute(parent) || !isAbsolute(child) || pathComponents(parent) == pathComponents(child))
        return 0;
    return _isChildOfPath(parent, child);
}

// Compares by component, so "/a/b/" equals "/a/b", but "/a//b" does not because of its empty
// component.
int isEqualToPath(std::string_view a, std::string_view b)
{
    if (!isAbsolute(a) || !isAbsolute(b))
        return 0;
    return splitComponents(a) == splitComponents(b) ? 1 : 0;
}

// Unlike splitComponents, this does not forgive a trailing slash: "/a/" ends in an empty component
// and is refused. The root is refused too, since it names no item.
bool DSIsSafeItemPath(std::string_view path)
{
    if (!isAbsolute(path) || path.size() == 1)
        return false;
    path.remove_prefix(1);
    size_t start = 0;
    while (true) {
        const size_t slash = path.find('/', start);
        const std::string_view component =
            path.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start);
        // "." and ".." are compared whole, so names such as ".git" pass. A zero byte would end the
        // path early wherever it is used as a C string.
        if (component.empty() || component == "." || component == ".." ||
            component.find('\0') != std::string_view::npos)
            return false;
        if (slash == std::string_view::npos)
            return true;
        start = slash + 1;
    }
}

// One trailing slash is dropped from the path, as expressionForPattern does for the pattern, so
// "/a/b/" and "/a/b" match alike.
int _match(std::string_view pattern, std::string_view path)
{
    if (!path.empty() && path.back() == '/')
        path.remove_suffix(1);
    return matchesExpression(expressionForPattern(pattern), std::string(path)) ? 1 : 0;
}

// Takes a finished regular expression: nothing is escaped and no slash is stripped.
int _match2(const std::string& expression, const std::string& path)
{
    return matchesExpression(expression, path) ? 1 : 0;
}
