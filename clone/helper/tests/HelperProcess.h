#pragma once

#include <string>
#include <vector>

// Runs the clone-helper program with arguments and a whole input, and
// collects its output lines and exit status.

namespace qvclone::helper {

struct ProcessResult {
    int exitStatus = -1;
    std::vector<std::string> lines;
};

ProcessResult runHelper(const std::vector<std::string>& arguments, const std::string& input);

} // namespace qvclone::helper
