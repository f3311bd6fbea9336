/*
 * Answers the standard options from a program's description and checks how many operands were
 * given. Both public checks return an exit status when the program should end and nothing when it
 * should go on. Help and version yield status 0, so a caller must test whether the optional holds
 * a value, not whether that value is true.
 */
#include "platform/cli/StandardOptions.h"

#include <cstdio>
#include <cstring>

#ifndef QV_VERSION
#error "QV_VERSION is set by the build"
#endif

namespace platform::cli {

namespace {

// Arguments after "--" are the program's own, whatever they look like.
constexpr const char* kEndOfOptions = "--";

bool isHelp(const char* argument) { return std::strcmp(argument, "--help") == 0 || std::strcmp(argument, "-h") == 0; }
bool isVersion(const char* argument) { return std::strcmp(argument, "--version") == 0; }

constexpr int kUsageError = 2;

// "Usage: name [--help] [--version] DIR"
void printUsageLine(std::FILE* to, const ProgramDescription& program)
{
    // Null and empty operands both leave the usage line without a trailing space.
    const bool named = program.operands && *program.operands;
    std::fprintf(to, "Usage: %s [--help] [--version]%s%s\n", program.name, named ? " " : "",
                 named ? program.operands : "");
}

// A word begins at a non-space that is first or follows a space, so "SOURCE  TARGET" gives 2 and
// "" gives 0.
int wordCount(const char* text)
{
    int words = 0;
    for (const char* at = text; *at; ++at) {
        if (*at != ' ' && (at == text || at[-1] == ' '))
            ++words;
    }
    return words;
}

} // namespace

const char* version() { return QV_VERSION; }

std::optional<int> answerStandardOptions(int argc, const char* const* argv, const ProgramDescription& program)
{
    for (int index = 1; index < argc && argv[index]; ++index) {
        const char* argument = argv[index];
        if (std::strcmp(argument, kEndOfOptions) == 0)
            break;
        if (isHelp(argument)) {
            printUsageLine(stdout, program);
            std::printf("%s\n", program.summary);
            if (*program.usage)
                std::printf("\n%s\n", program.usage);
            std::printf("\n  -h, --help     show this help and exit\n      --version  show the version and exit\n");
            return 0;
        }
        if (isVersion(argument)) {
            std::printf("%s %s\n", program.name, version());
            return 0;
        }
    }
    return std::nullopt;
}

std::optional<int> refuseOtherOperands(int argc, const ProgramDescription& program)
{
    // argc also counts the program's name: "DIR" passes only with argc 2.
    if (!program.operands || argc - 1 == wordCount(program.operands))
        return std::nullopt;
    printUsageLine(stderr, program);
    std::fprintf(stderr, "%s: --help says more\n", program.name);
    return kUsageError;
}

} // namespace platform::cli
