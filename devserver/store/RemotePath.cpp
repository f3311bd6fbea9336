/*
 * Checks, splits and joins absolute paths, and defines the order of a tree listing. parse()
 * answers nothing for bad text, while stored() applies the same check and throws. child() and
 * rebased() build on paths that were already checked and test only the length again, so a name
 * given to child() must already be one valid component.
 */
#include "devserver/store/RemotePath.h"

#include "devserver/server/ApiError.h"

#include <algorithm>
#include <stdexcept>

namespace devserver {

namespace {

bool isValidComponent(std::string_view component)
{
    return !component.empty() && component != "." && component != "..";
}

std::string checkedLength(std::string path)
{
    if (path.size() > RemotePath::kMaxBytes)
        throw ApiError::badRequest("The path would be longer than " + std::to_string(RemotePath::kMaxBytes) + " bytes");
    return path;
}

} // namespace

std::optional<RemotePath> RemotePath::parse(std::string_view text)
{
    if (text.empty() || text.front() != '/' || text.find('\0') != std::string_view::npos)
        return std::nullopt;
    // "/a/" becomes "/a", but "/a//" and "//" still end in a slash after one is removed and are
    // refused. The length is tested afterwards, so the dropped slash does not count towards the
    // limit.
    if (text.size() > 1 && text.back() == '/') {
        text.remove_suffix(1);
        if (text.back() == '/')
            return std::nullopt;
    }
    if (text.size() > kMaxBytes)
        return std::nullopt;
    if (text == "/")
        return root();
    std::size_t start = 1;
    // "/a/b" yields "a" from 1 to 2 and "b" from 3 to 4, then start is 5 and the loop ends. A
    // doubled slash inside the text shows up as an empty component and is refused.
    while (start <= text.size()) {
        std::size_t end = text.find('/', start);
        if (end == std::string_view::npos)
            end = text.size();
        if (!isValidComponent(text.substr(start, end - start)))
            return std::nullopt;
        start = end + 1;
    }
    return RemotePath(std::string(text));
}

RemotePath RemotePath::stored(std::string_view text)
{
    auto path = parse(text);
    if (!path)
        throw std::runtime_error("a stored path is damaged");
    return *path;
}

std::optional<RemotePath> RemotePath::parseContentsPattern(std::string_view text)
{
    constexpr std::string_view kContents = "/*";
    if (text.size() < kContents.size() || text.substr(text.size() - kContents.size()) != kContents)
        return std::nullopt;
    text.remove_suffix(kContents.size() - 1); // keep the slash: "/*" leaves "/"
    return parse(text);
}

RemotePath RemotePath::parent() const
{
    // "/a/b" gives "/a". A slash at position 0 means a top-level item or the root, so the root is
    // its own parent.
    const auto slash = m_path.rfind('/');
    return slash == 0 ? root() : RemotePath(m_path.substr(0, slash));
}

std::string RemotePath::name() const
{
    return isRoot() ? std::string() : m_path.substr(m_path.rfind('/') + 1);
}

RemotePath RemotePath::child(std::string_view name) const
{
    return RemotePath(checkedLength(isRoot() ? "/" + std::string(name) : m_path + "/" + std::string(name)));
}

bool RemotePath::isInside(const RemotePath& ancestor) const
{
    if (ancestor.isRoot() || m_path == ancestor.m_path)
        return true;
    // The byte after the shared prefix must be a slash, or "/ab" would count as inside "/a".
    return m_path.size() > ancestor.m_path.size() && m_path.compare(0, ancestor.m_path.size(), ancestor.m_path) == 0
        && m_path[ancestor.m_path.size()] == '/';
}

RemotePath RemotePath::rebased(const RemotePath& from, const RemotePath& to) const
{
    // Rebasing "/a/x" from "/a" leaves "/x". Under "/b" that becomes "/b/x"; under the root it
    // stands alone, since joining would give "//x". The rest is "/" only when both this path and
    // `from` are the root.
    const std::string rest = from.isRoot() ? m_path : m_path.substr(from.m_path.size());
    if (rest.empty() || rest == "/")
        return to;
    return RemotePath(checkedLength(to.isRoot() ? rest : to.m_path + rest));
}

std::string RemotePath::relativeTo(const RemotePath& base) const
{
    return rebased(base, root()).str();
}

// Adding 1 to the other bytes leaves 0 to the slash alone. The cast to unsigned char keeps bytes
// above 127 after ASCII where char is signed.
bool treeOrderLess(std::string_view left, std::string_view right)
{
    // A separator sorts before every other byte, so a folder's contents follow
    // it directly and come before a sibling whose name extends the folder's.
    auto key = [](char c) { return c == '/' ? 0 : static_cast<unsigned char>(c) + 1; };
    return std::lexicographical_compare(left.begin(), left.end(), right.begin(), right.end(),
        [&](char a, char b) { return key(a) < key(b); });
}

} // namespace devserver
