#pragma once

#include <string>
#include <string_view>
#include <vector>

// The line protocol between the clone service and the copy helper: one
// command per line on the helper's standard input, result lines (markers)
// on its standard output. Shared by both sides so that they agree on every
// text.
//
// A command line is the verb, one blank, the argument text and a line feed.
// The argument text joins the arguments with one blank; inside an argument a
// carriage return is written as backslash "r", a line feed as backslash "n",
// a blank as backslash blank and a backslash as two backslashes, so that any
// path survives the trip as one argument.

namespace qvclone::helper {

// Verbs.
inline constexpr std::string_view kVerbType = "TYPE";
inline constexpr std::string_view kVerbFormat = "FORMAT";
inline constexpr std::string_view kVerbReformat = "REFORMAT";
inline constexpr std::string_view kVerbSync = "SYNC";
inline constexpr std::string_view kVerbCreateSnap = "CREATE_SNAP";
inline constexpr std::string_view kVerbLaunchAsr = "LAUNCH_ASR";
inline constexpr std::string_view kVerbFindMds = "FIND_MDS";
inline constexpr std::string_view kVerbBless = "BLESS";
inline constexpr std::string_view kVerbUpdateDyld = "UPDATE_DYLD";
inline constexpr std::string_view kVerbAbort = "ABORT";

// Markers the helper prints.
inline constexpr std::string_view kMarkerProgress = "PROGRESS ";
inline constexpr std::string_view kMarkerHelperFinished = "Replikon Helper: FINISHED";
inline constexpr std::string_view kMarkerFormatFinished = "FORMAT: FINISHED";
inline constexpr std::string_view kMarkerReformatFinished = "REFORMAT: FINISHED";
inline constexpr std::string_view kMarkerFinishedErase = "Finished erase";
// An erase that failed; it never begins with a finished marker.
inline constexpr std::string_view kMarkerFormatFailed = "FORMAT: FAILED";
inline constexpr std::string_view kMarkerReformatFailed = "REFORMAT: FAILED";
inline constexpr std::string_view kMarkerSnapshotCreated = "Created local snapshot with date:";
inline constexpr std::string_view kMarkerCreateSnapshotFinished = "CREATE SNAPSHOT: FINISHED";
inline constexpr std::string_view kMarkerRestoreState = "XSTA";
inline constexpr std::string_view kMarkerFindMdsFinished = "FIND MDS: FINISHED";
inline constexpr std::string_view kMarkerBlessFinished = "BLESS: FINISHED";
inline constexpr std::string_view kMarkerUpdateDyldFinished = "UPDATE_DYLD: FINISHED";

struct HelperCommand {
    std::string verb;
    std::vector<std::string> arguments;
};

// One argument with its escapes.
std::string escapeArgument(std::string_view argument);

// The command line, line feed included. "ABORT" goes as the verb and the line
// feed alone; any other command keeps its blank even without arguments.
std::string encodeCommand(std::string_view verb, const std::vector<std::string>& arguments);

// Reads one line (without its line feed). False for an empty line or a
// dangling backslash at its end.
bool decodeCommand(std::string_view line, HelperCommand& command);

// Splits a byte stream into lines, however the bytes arrive: a line split
// across two reads is kept until its line feed comes.
class LineBuffer {
public:
    void append(std::string_view bytes);
    // The next complete line without its line feed; false when none is complete.
    bool nextLine(std::string& line);
    // Bytes of a line still waiting for its line feed.
    const std::string& pending() const { return buffer_; }

private:
    std::string buffer_;
    size_t start_ = 0;
};

} // namespace qvclone::helper
