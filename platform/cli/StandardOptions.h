#pragma once

#include <optional>

// The options every program answers: --help (or -h) and --version. They are
// answered before the program does anything else (no application object, no
// bus, no settings, no files), on standard output, so a user or a packaging
// tool can ask any program what it is without starting it.
namespace platform::cli {

struct ProgramDescription {
    const char* name;
    // One sentence: what the program is.
    const char* summary;
    // How it is started and what it takes, one or more lines; may be empty.
    const char* usage = "";
    // The operands it takes after the options, as the usage line names them
    // ("DIR", "" for none); null when the program reads its arguments itself.
    const char* operands = nullptr;
};

// The program's version, as the build gives it.
const char* version();

// The exit status when an argument asked for help or the version (answered
// already); nothing when the program goes on.
std::optional<int> answerStandardOptions(int argc, const char* const* argv, const ProgramDescription& program);

// The exit status when the operands are not the ones the program's
// description names (a word each), after the usage line on standard error;
// nothing when they are. Call it once the toolkit took its own options.
std::optional<int> refuseOtherOperands(int argc, const ProgramDescription& program);

} // namespace platform::cli
