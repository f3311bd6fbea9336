#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace devserver {

// An absolute path inside one account's file space, checked at the edge of the
// server: it begins with "/", has no empty, "." or ".." component, no NUL byte,
// and fits the 1023 bytes that a snapshot record allows. A single trailing "/"
// is dropped. Contents are stored by id, so a checked path is only ever a key.
class RemotePath {
public:
    static constexpr std::size_t kMaxBytes = 1023;

    static std::optional<RemotePath> parse(std::string_view text);
    // "/a/*" names the contents of "/a"; answers the folder, or nothing.
    static std::optional<RemotePath> parseContentsPattern(std::string_view text);
    // A path read back from the server's own store; a text that does not parse
    // means the store is damaged, which is a server fault (std::runtime_error).
    static RemotePath stored(std::string_view text);
    static RemotePath root() { return RemotePath("/"); }
    static RemotePath trash() { return RemotePath("/Trash"); }

    const std::string& str() const { return m_path; }
    bool isRoot() const { return m_path == "/"; }
    RemotePath parent() const;
    std::string name() const;
    // Building a path past kMaxBytes refuses the request (ApiError 400).
    RemotePath child(std::string_view name) const;
    // The path itself or anything below it, compared by whole components.
    bool isInside(const RemotePath& ancestor) const;
    bool isInTrash() const { return isInside(trash()) && !isTrash(); }
    bool isTrash() const { return m_path == "/Trash"; }
    // This path with the leading `from` replaced by `to`; requires isInside(from).
    // Refuses (ApiError 400) a result past kMaxBytes.
    RemotePath rebased(const RemotePath& from, const RemotePath& to) const;
    // This path relative to `base` ("/" for the base itself), as snapshot paths are.
    std::string relativeTo(const RemotePath& base) const;

    bool operator==(const RemotePath& other) const { return m_path == other.m_path; }

private:
    explicit RemotePath(std::string path) : m_path(std::move(path)) { }

    std::string m_path;
};

// Orders paths as a depth-first walk meets them: a folder, then everything in
// it, then its next sibling ("/a", "/a/b", "/a b"), names compared bytewise.
bool treeOrderLess(std::string_view left, std::string_view right);

} // namespace devserver
