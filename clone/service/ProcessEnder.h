#pragma once

#include <string>
#include <string_view>

namespace qvclone::service {

// Ends a process named by a line of the copy helper's output. The line must
// be a decimal process id and nothing else, the process must still run the
// expected program (its /proc comm), and it is signalled with kill(2): no
// text of the helper ever reaches a shell, and an id that was reused by
// another program is left alone.
class ProcessEnder {
public:
    explicit ProcessEnder(std::string procDir = "/proc");

    bool endProcess(std::string_view line, const std::string& expectedName) const;

private:
    std::string procDir_;
};

} // namespace qvclone::service
