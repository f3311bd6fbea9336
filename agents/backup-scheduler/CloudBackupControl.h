#pragma once

// The backup service as the scheduler sees it: the two calls that hold the
// cloud backup back and let it go again. Each answers true only when the
// service took the call, so the scheduler announces only what happened.
class CloudBackupControl {
public:
    virtual ~CloudBackupControl() = default;
    virtual bool pauseByScheduler() = 0;
    virtual bool resumeByScheduler() = 0;
};
