#pragma once

#include <string>
#include <string_view>

// Lexical path work on absolute paths, always on whole components so that
// "/a/bc" never counts as lying inside "/a/b". The file system is not read.
class SyncPath
{
public:
    // "//a/./b/../c/" -> "/a/c"; "" stays "" (no path), anything else is
    // made absolute against "/".
    static std::string standardized(std::string_view path);
    // The parent folder; "/" is its own parent.
    static std::string parent(std::string_view standardizedPath);
    // The last component; empty for "/".
    static std::string lastComponent(std::string_view standardizedPath);
    // True when folder equals path or is one of its ancestors (both are
    // standardized first; every absolute path lies inside "/").
    static bool isInside(std::string_view path, std::string_view folder);
    static std::string joined(std::string_view folder, std::string_view relative);
};
