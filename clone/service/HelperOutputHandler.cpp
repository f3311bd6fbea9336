#include "clone/service/HelperOutputHandler.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>

namespace qvclone::service {

using namespace qvclone::helper;

namespace {

constexpr double kPercent = 100.0;
// Restore progress: four letters and one separator, then a percentage.
constexpr std::string_view kRestoreProgressMarkers[] = {"PINF", "PSTT", "PSTP"};
constexpr size_t kRestoreMarkerLength = 5;
constexpr std::string_view kRestoreFinished = "finish";
constexpr std::string_view kRestoreFailed = "fail";
constexpr std::string_view kFinishedEraseMarkers[] = {kMarkerFormatFinished, kMarkerReformatFinished,
    kMarkerFinishedErase};
constexpr std::string_view kFailedEraseMarkers[] = {kMarkerFormatFailed, kMarkerReformatFailed};

bool startsWith(std::string_view text, std::string_view prefix)
{
    return text.substr(0, prefix.size()) == prefix;
}

template <size_t N>
bool startsWithAny(std::string_view text, const std::string_view (&prefixes)[N])
{
    for (auto prefix : prefixes) {
        if (startsWith(text, prefix))
            return true;
    }
    return false;
}

std::string_view trimmed(std::string_view text)
{
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r'))
        text.remove_suffix(1);
    return text;
}

// Numbers are read without the locale, which may write a decimal comma.
bool parseNumber(std::string_view text, double& value)
{
    text = trimmed(text);
    const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
    return result.ec == std::errc() && result.ptr == text.data() + text.size() && std::isfinite(value);
}

bool parseStatus(std::string_view text, int& value)
{
    text = trimmed(text);
    const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
    return result.ec == std::errc() && result.ptr == text.data() + text.size();
}

} // namespace

HelperOutputHandler::HelperOutputHandler(HelperOutputEvents& events)
    : events_(events)
{
}

void HelperOutputHandler::handleOutput(std::string_view bytes)
{
    lines_.append(bytes);
    std::string line;
    while (!finished_ && lines_.nextLine(line))
        handleLine(line);
}

void HelperOutputHandler::handleEnd()
{
    if (finished_)
        return;
    fail("The copy helper ended before the clone was complete.");
}

void HelperOutputHandler::handleLine(std::string_view line)
{
    std::fprintf(stderr, "helper output = %.*s\n", static_cast<int>(line.size()), line.data());
    if (startsWith(line, kMarkerProgress)) {
        double fraction = 0.0;
        if (parseNumber(line.substr(kMarkerProgress.size()), fraction))
            setProgress(fraction * kPercent, ProgressState::Copy);
    } else if (startsWithAny(line, kRestoreProgressMarkers) && line.size() > kRestoreMarkerLength) {
        double percent = 0.0;
        if (parseNumber(line.substr(kRestoreMarkerLength), percent))
            setProgress(percent, ProgressState::Restore);
    } else if (startsWithAny(line, kFinishedEraseMarkers)) {
        formatFinished_ = true;
        events_.formatCompleted();
    } else if (startsWithAny(line, kFailedEraseMarkers)) {
        fail("The target volume could not be erased: " + std::string(line));
    } else if (startsWith(line, kMarkerRestoreState) && line.size() > kRestoreMarkerLength) {
        const std::string_view state = line.substr(kRestoreMarkerLength);
        if (startsWith(state, kRestoreFinished))
            setProgress(kPercent, ProgressState::Restore);
        else if (state.find(kRestoreFailed) != std::string_view::npos)
            fail("The restore failed: " + std::string(state));
    } else if (startsWith(line, kMarkerHelperFinished)) {
        stepFinished(line);
    } else if (startsWith(line, kMarkerBlessFinished)) {
        setProgress(kPercent, ProgressState::Finishing);
        events_.copyFinished();
    } else if (startsWith(line, kMarkerUpdateDyldFinished)) {
        finished_ = true;
        progress_ = kPercent;
        events_.completed();
    }
}

void HelperOutputHandler::setProgress(double percent, ProgressState state)
{
    progress_ = std::clamp(percent, 0.0, kPercent);
    events_.progressChanged(progress_, state);
}

// The copy ended: with status 0 the finishing steps follow, with any other
// status (or none that can be read) the clone has failed.
void HelperOutputHandler::stepFinished(std::string_view line)
{
    int status = 0;
    if (!parseStatus(line.substr(kMarkerHelperFinished.size()), status)) {
        fail("The copy helper reported an unreadable result: " + std::string(line));
        return;
    }
    if (status != 0) {
        fail("The copy ended with status " + std::to_string(status) + ".");
        return;
    }
    setProgress(kPercent, ProgressState::Finishing);
    events_.copyFinished();
}

void HelperOutputHandler::fail(const std::string& why)
{
    finished_ = true;
    events_.failed(why);
}

} // namespace qvclone::service
