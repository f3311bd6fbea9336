/*
 * Kills a process only after its id has parsed completely and its name under procDir_ has matched.
 */
#include "clone/service/ProcessEnder.h"

#include <signal.h>
#include <sys/types.h>

#include <charconv>
#include <cstdio>
#include <fstream>

namespace qvclone::service {

namespace {

// Never the init process, nor a process group (0 or negative).
constexpr pid_t kLowestEndable = 2;

} // namespace

ProcessEnder::ProcessEnder(std::string procDir)
    : procDir_(std::move(procDir))
{
}

bool ProcessEnder::endProcess(std::string_view line, const std::string& expectedName) const
{
    while (!line.empty() && (line.back() == '\r' || line.back() == ' '))
        line.remove_suffix(1);
    pid_t pid = 0;
    // "4321\r" has become "4321" by now and parses; "43a" is refused for the text left after the
    // number, and "-5" parses but falls below kLowestEndable.
    const auto parsed = std::from_chars(line.data(), line.data() + line.size(), pid);
    if (line.empty() || parsed.ec != std::errc() || parsed.ptr != line.data() + line.size() || pid < kLowestEndable)
        return false;
    std::ifstream comm(procDir_ + "/" + std::to_string(pid) + "/comm");
    std::string name;
    // The Linux kernel cuts comm to 15 characters, so expectedName has to fit in that. A process
    // that has gone leaves name empty and is refused too.
    if (!std::getline(comm, name) || name != expectedName) {
        std::fprintf(stderr, "Process %d is not %s (it runs \"%s\"); it is left alone.\n", static_cast<int>(pid),
            expectedName.c_str(), name.c_str());
        return false;
    }
    return ::kill(pid, SIGKILL) == 0;
}

} // namespace qvclone::service
