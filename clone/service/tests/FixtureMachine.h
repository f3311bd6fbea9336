#pragma once

#include "clone/service/VolumeSources.h"

#include <string>
#include <vector>

namespace qvclone::service::test {

// A small machine in a test folder, as the volume layer reads one: sysfs
// block devices, a mount table, and device nodes that are plain files
// holding file-system images (made with mkfs.ext4, which needs no root).
class FixtureMachine {
public:
    static constexpr const char* kMkfsExt4 = "/usr/sbin/mkfs.ext4";

    explicit FixtureMachine(std::string folder);

    // A device "name" (a partition's parent folder first: "vda/vda1").
    void addDevice(const std::string& path, const char* number, const char* sectors, bool partition,
        bool readOnly = false);
    bool makeImage(const std::string& device, const std::string& label, const std::string& uuid,
        const char* size = "4M");
    void setMountInfo(const std::string& text);
    std::string path(const std::string& relative) const { return folder_ + "/" + relative; }
    const VolumeSources& sources() const { return sources_; }

    static bool canMakeImages();
    // The file's bytes; empty when it cannot be read.
    static std::string readFile(const std::string& path);
    // Runs a program (by absolute path) with these arguments; true when it exits 0.
    static bool run(const std::vector<std::string>& arguments);

private:
    std::string folder_;
    VolumeSources sources_;
};

} // namespace qvclone::service::test
