#pragma once

#include "clone/service/AQVDisk.h"
#include "clone/service/CloneNotifications.h"
#include "clone/service/ClonePlan.h"
#include "clone/service/HelperOutputHandler.h"
#include "clone/service/HelperProcess.h"
#include "clone/service/VolumeRenamer.h"

#include <QString>

#include <memory>
#include <optional>
#include <string>

namespace platform {
class IdleSleepInhibitor;
}

namespace qvclone::service {

// What a run tells the service, which turns it into the bus's signals.
class CloneTaskObserver {
public:
    virtual ~CloneTaskObserver() = default;
    virtual void cloneProgress(const CloneRunFacts& facts, unsigned percent, ProgressState state) = 0;
    virtual void cloneFormatCompleted() = 0;
    virtual void cloneCompleted(const CloneRunFacts& facts) = 0;
    virtual void cloneFailed(const CloneRunFacts& facts, const QString& error) = 0;
};

// What every run needs from the service program.
struct CloneTaskTools {
    QString helperExecutable;
    // Where volumes that were not mounted are mounted for a clone.
    std::string mountBase;
    VolumeRenamer::ToolRunner runTool;
    // Held while the run's first phase (mounts, erase, start of the copy) goes on.
    platform::IdleSleepInhibitor* inhibitor = nullptr;
};

// One clone run of the clone service, from the source's mount to the
// completed, failed or stopped end. Each run is its own object with its own
// copy helper, so nothing of a stopped run reaches the next. The volumes are
// named by their block devices: the target stays the device the client chose
// while it is erased (and its UUID changes), and a volume that arrives
// meanwhile never takes its place.
//
// Everything runs on the thread that owns the run (the service's main
// thread): the first phase is driven by the helper's answers, not by a
// thread polling flags. After its end a run does nothing more; the service
// drops it then.
class AQVCloneTask : public HelperOutputEvents {
public:
    enum class Phase { Created, Erasing, Copying, Finishing, Completed, Failed, Stopped };

    // `facts` are those of the request, with both volumes found.
    AQVCloneTask(AQVDisk source, AQVDisk target, CloneRunFacts facts, CloneTaskTools tools,
        CloneTaskObserver& observer);
    ~AQVCloneTask() override;

    // Mounts what needs mounting, starts the helper and sends the first
    // commands. A failure is reported through the observer (and ends the run).
    void Start();
    // Stops the run: the helper is told to end, later output is ignored, and
    // the source is put back as it was. No signal is posted for it here.
    void Abort();

    bool isOver() const { return phase_ == Phase::Completed || phase_ == Phase::Failed || phase_ == Phase::Stopped; }
    Phase phase() const { return phase_; }
    double progress() const { return handler_.progress(); }
    const CloneRunFacts& facts() const { return facts_; }
    const AQVDisk& source() const { return source_; }
    const AQVDisk& target() const { return target_; }

    // HelperOutputEvents
    void copyFinished() override;
    void progressChanged(double percent, ProgressState state) override;
    void formatCompleted() override;
    void completed() override;
    void failed(const std::string& why) override;

private:
    // The plan of the run, or why it cannot run.
    std::optional<ClonePlan> prepareVolumes(QString& why);
    void startCopy();
    void send(const helper::HelperCommand& command);
    void endHelper();
    void restoreSource();
    void renameDrive();
    void refreshTargetFacts();
    void setPhase(Phase phase);
    void fail(const QString& why);

    AQVDisk source_;
    AQVDisk target_;
    CloneTaskTools tools_;
    CloneTaskObserver& observer_;
    CloneRunFacts facts_;
    HelperOutputHandler handler_;
    std::unique_ptr<HelperProcess> helper_;
    Phase phase_ = Phase::Created;
    std::optional<ClonePlan> plan_;
    bool wasMounted_ = true;
    std::optional<std::string> privateSourceMount_;
};

} // namespace qvclone::service
