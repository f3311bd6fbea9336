#pragma once

#include "clone/helper/HelperProtocol.h"

#include <string>
#include <string_view>
#include <vector>

namespace qvclone::service {

// The "state" a progress signal carries.
enum class ProgressState : unsigned { Copy = 0, Restore = 1, Finishing = 3 };

// What the output of the copy helper asks of the service.
class HelperOutputEvents {
public:
    virtual ~HelperOutputEvents() = default;
    // The copy ended well: the finishing step ("UPDATE_DYLD" with the
    // target's mount point) is to be sent.
    virtual void copyFinished() = 0;
    virtual void progressChanged(double percent, ProgressState state) = 0;
    // The erase of the target ended; the copy may begin.
    virtual void formatCompleted() = 0;
    // The last step ended: the clone is done.
    virtual void completed() = 0;
    virtual void failed(const std::string& why) = 0;
};

// Moves one clone run on from the copy helper's output. The output is read
// as lines, however its bytes arrive, so a marker split across two reads is
// still seen. A step that ends with a non-zero status fails the run, and
// once the run is stopped, failed or complete nothing more is acted on. One
// handler serves one run; a new run gets a new handler.
class HelperOutputHandler {
public:
    explicit HelperOutputHandler(HelperOutputEvents& events);

    void handleOutput(std::string_view bytes);
    // The helper's output ended.
    void handleEnd();
    // A stop: later output is ignored.
    void stop() { finished_ = true; }

    bool isFinished() const { return finished_; }
    bool formatFinished() const { return formatFinished_; }
    double progress() const { return progress_; }
    // Set when the erase command goes out; the erase markers clear it.
    void formatStarted() { formatFinished_ = false; }

private:
    void handleLine(std::string_view line);
    void setProgress(double percent, ProgressState state);
    void stepFinished(std::string_view line);
    void fail(const std::string& why);

    HelperOutputEvents& events_;
    helper::LineBuffer lines_;
    bool finished_ = false;
    bool formatFinished_ = true;
    double progress_ = 0.0;
};

} // namespace qvclone::service
