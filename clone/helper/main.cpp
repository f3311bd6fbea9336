// clone-helper: the copy helper the clone service starts for every clone and
// drives with one command per line on standard input.

#include "clone/engine/sync.h"
#include "clone/helper/CloneHelper.h"
#include "clone/helper/LinuxSystemOps.h"
#include "platform/cli/StandardOptions.h"

#include <csignal>
#include <cstdio>
#include <unistd.h>

int main(int argc, char** argv)
{
    const platform::cli::ProgramDescription program{"clone-helper", "Copy helper of the clone service.",
        "Reads one command per line on standard input (TYPE, FORMAT, REFORMAT, SYNC, CREATE_SNAP,\n"
        "LAUNCH_ASR, FIND_MDS, BLESS, UPDATE_DYLD, ABORT), writes progress and result lines on standard\n"
        "output, and exits at the end of its input. Messages go to standard error.",
        ""};
    if (const std::optional<int> answered = platform::cli::answerStandardOptions(argc, argv, program))
        return *answered;
    if (const std::optional<int> refused = platform::cli::refuseOtherOperands(argc, program))
        return *refused;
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
