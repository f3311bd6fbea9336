// clone-helper: the copy helper the clone service starts for every clone and
// drives with one command per line on standard input.

#include "clone/engine/sync.h"
#include "clone/helper/CloneHelper.h"
#include "clone/helper/LinuxSystemOps.h"

#include <csignal>
#include <cstdio>
#include <cstring>
#include <unistd.h>

namespace {

constexpr const char* kVersion = "0.1";

void printHelp()
{
    puts("Usage: clone-helper [--help | --version]\n"
         "\n"
         "Copy helper of the clone service. Reads one command per line on standard\n"
         "input (TYPE, FORMAT, REFORMAT, SYNC, CREATE_SNAP, LAUNCH_ASR, FIND_MDS, BLESS,\n"
         "UPDATE_DYLD, ABORT), writes progress and result lines on standard output, and\n"
         "exits at the end of its input. Messages go to standard error.");
}

} // namespace

int main(int argc, char** argv)
{
    if (argc > 1) {
        if (strcmp(argv[1], "--help") == 0) {
            printHelp();
            return 0;
        }
        if (strcmp(argv[1], "--version") == 0) {
            printf("clone-helper %s\n", kVersion);
            return 0;
        }
        fprintf(stderr, "clone-helper: error: unknown argument %s (see --help)\n", argv[1]);
        return 2;
    }
    // A service that went away shows as a failed write, not as a signal.
    signal(SIGPIPE, SIG_IGN);
    qvclone::helper::LinuxSystemOps system;
    auto mirror = [](const std::string& source, const std::string& target, qvclone::progress_cb progress) {
        qvclone::mirror_options options;
        options.log = [](const std::string& line) {
            std::string tagged = "clone-helper: " + line;
            fputs(tagged.c_str(), stderr);
        };
        return qvclone::mirror(source, target, std::move(progress), options);
    };
    qvclone::helper::CloneHelper helper(STDIN_FILENO, STDOUT_FILENO, system, mirror);
    return helper.run();
}
