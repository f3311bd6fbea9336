#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace devserver {

// The kinds of item, with the codes the text snapshot uses.
enum class ItemType : int { Directory = 1, File = 2, Symlink = 3 };

// One folder, file or symbolic link of a file space. A file's size is the size
// of its current version; a link's is the length of its target.
struct Item {
    std::int64_t id = 0;
    std::string path;
    ItemType type = ItemType::File;
    std::int64_t size = 0;
    double mtime = 0;         // seconds since 1970
    std::int64_t ctime = 0;   // seconds since 1970
    std::optional<std::string> linkTarget;
    std::optional<std::string> trashOrigin; // where a trashed item came from
    bool deletedMark = false;               // marked as deleted in the backup

    bool isDirectory() const { return type == ItemType::Directory; }
    bool isFile() const { return type == ItemType::File; }
    bool isSymlink() const { return type == ItemType::Symlink; }
};

} // namespace devserver
