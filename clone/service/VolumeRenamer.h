#pragma once

#include <functional>
#include <string>
#include <vector>

namespace qvclone::service {

// Gives a volume a new label with its file system's own tool, started
// without a shell. A label longer than the file system allows is shortened
// at a character boundary rather than refused.
class VolumeRenamer {
public:
    // Runs a tool by name with its arguments; the exit status, -1 when it could not run.
    using ToolRunner = std::function<int(const std::string& program, const std::vector<std::string>& arguments)>;

    explicit VolumeRenamer(ToolRunner runTool);

    // The label a clone of a volume so named gets.
    static std::string cloneLabel(const std::string& sourceName);

    bool rename(const std::string& devicePath, const std::string& fsType, const std::string& label) const;

private:
    ToolRunner runTool_;
};

} // namespace qvclone::service
