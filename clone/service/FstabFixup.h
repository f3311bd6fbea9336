#pragma once

#include <string>

namespace qvclone::service {

// After a clone the target's /etc/fstab still names the source's file
// system, so a system booted from the target would mount the source. This
// rewrites every mount source "UUID=<source>" (or the by-uuid device path)
// to the target's UUID. The file is reached from the target's mount point
// without following any symbolic link, so a link planted on the copied
// volume cannot make root write elsewhere; it is replaced atomically with
// its mode and owner kept.
class FstabFixup {
public:
    enum class Result { NoFile, Unchanged, Rewritten, Failed };

    static Result rewrite(const std::string& targetMountPoint, const std::string& sourceUuid,
        const std::string& targetUuid);
    // The text with the source's UUID replaced in each entry's first field.
    static std::string rewriteText(const std::string& text, const std::string& sourceUuid,
        const std::string& targetUuid);
};

} // namespace qvclone::service
