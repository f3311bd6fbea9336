/*
 * Drives one clone run as a chain of phases. Start() mounts the volumes, makes the plan, launches
 * the helper and sends the first commands; after that the helper's output comes back through
 * handler_ as events, and each event that fits the current phase_ sends the next command or ends
 * the run. Each way to an end calls endHelper() and restoreSource() before it sets a final phase,
 * and from then on Abort() and fail() do nothing.
 */
#include "clone/service/AQVCloneTask.h"

#include "clone/service/FstabFixup.h"
#include "platform/log/Log.h"
#include "platform/power/IdleSleepInhibitor.h"

#include <unistd.h>

namespace qvclone::service {

using namespace qvclone::helper;

namespace {

const QString kInhibitReason = QStringLiteral("Cloning Disk");

const char* phaseName(AQVCloneTask::Phase phase)
{
    switch (phase) {
    case AQVCloneTask::Phase::Created: return "created";
    case AQVCloneTask::Phase::Erasing: return "erasing";
    case AQVCloneTask::Phase::Copying: return "copying";
    case AQVCloneTask::Phase::Finishing: return "finishing";
    case AQVCloneTask::Phase::Completed: return "completed";
    case AQVCloneTask::Phase::Failed: return "failed";
    case AQVCloneTask::Phase::Stopped: return "stopped";
    }
    return "?";
}

QString text(const std::string& value)
{
    return QString::fromStdString(value);
}

} // namespace

// Nothing is mounted or launched here, so a run dropped before Start() has no helper and no
// private mount to undo.
AQVCloneTask::AQVCloneTask(AQVDisk source, AQVDisk target, CloneRunFacts facts, CloneTaskTools tools,
    CloneTaskObserver& observer)
    : source_(std::move(source))
    , target_(std::move(target))
    , tools_(std::move(tools))
    , observer_(observer)
    , facts_(std::move(facts))
    , handler_(*this)
{
}

// A run dropped midway is aborted, which ends the helper and unmounts a privately mounted source
// without a call to the observer.
AQVCloneTask::~AQVCloneTask()
{
    if (!isOver())
        Abort();
}

void AQVCloneTask::Start()
{
    QV_LOG("Start ->Cloning Disk %s", source_.bsdName().c_str());
    QString why;
    plan_ = prepareVolumes(why);
    if (!plan_) {
        fail(why);
        return;
    }
    // Acquired only once the volumes are mounted and the plan stands. startCopy() releases it, or
    // endHelper() when the run ends earlier.
    if (tools_.inhibitor)
        tools_.inhibitor->acquire(kInhibitReason);
    QV_LOG("*********************** Cloning Disk %s, mount point %s ***********************",
        source_.bsdName().c_str(), plan_->copy.arguments.front().c_str());
    // Both callbacks use this object, which owns the helper. They only pass bytes and the end of
    // output to handler_, which calls the event methods below.
    helper_ = std::make_unique<HelperProcess>(tools_.helperExecutable,
        [this](std::string_view bytes) { handler_.handleOutput(bytes); }, [this]() { handler_.handleEnd(); });
    if (!helper_->start()) {
        fail(QStringLiteral("The copy helper cannot be started."));
        return;
    }
    // The type command goes first on either path, before an erase as well as before a copy.
    send(plan_->type);
    if (!plan_->erase) {
        startCopy();
        return;
    }
    // The phase changes before the command goes out, since formatCompleted() moves on only from
    // Erasing.
    setPhase(Phase::Erasing);
    handler_.formatStarted();
    send(*plan_->erase);
}

// The source is mounted read-only where it was not mounted, the target
// where it was not; then the plan decides whether the run may go on.
std::optional<ClonePlan> AQVCloneTask::prepareVolumes(QString& why)
{
    wasMounted_ = source_.isMounted();
    if (!wasMounted_) {
        if (!source_.mountPrivately(tools_.mountBase)) {
            why = QStringLiteral("Unable to mount the source volume.");
            return std::nullopt;
        }
        // Set only when this run mounted the source, so restoreSource() leaves a mount that was
        // there before alone.
        privateSourceMount_ = source_.mountPoint();
    }
    // A target mounted here stays mounted after the run; only the source's private mount is
    // undone.
    if (!target_.isMounted() && !target_.mount(tools_.mountBase)) {
        why = QStringLiteral("Unable to mount the target volume.");
        return std::nullopt;
    }
    ClonePlanInput input;
    input.sourceUuid = source_.volumeUUID();
    input.targetUuid = target_.volumeUUID();
    input.sourceDevice = source_.devicePath();
    input.targetDevice = target_.devicePath();
    input.sourceKind = source_.volumeKind();
    input.targetKind = target_.volumeKind();
    input.sourceMountPoint = source_.mountPoint().value_or(std::string());
    input.targetMountPoint = target_.mountPoint().value_or(std::string());
    input.incremental = facts_.incremental;
    input.targetProtected = target_.isProtected();
    ClonePlan plan = ClonePlan::make(input);
    if (plan.refusal) {
        why = text(*plan.refusal);
        return std::nullopt;
    }
    return plan;
}

// The erase leaves the target mounted where it was; the copy goes there
// only when that is still so.
void AQVCloneTask::startCopy()
{
    // The copy command's last argument is the target's mount point, and its first is the source's.
    const std::string plannedTarget = plan_->copy.arguments.back();
    // An unmounted target has no mount point, which also compares unequal and ends the run.
    // Without this check the copy could write into the bare folder on the disk beneath.
    if (target_.mountPoint() != plannedTarget) {
        fail(QStringLiteral("The target volume is no longer mounted at %1.").arg(text(plannedTarget)));
        return;
    }
    setPhase(Phase::Copying);
    send(plan_->copy);
    if (tools_.inhibitor)
        tools_.inhibitor->release();
}

void AQVCloneTask::formatCompleted()
{
    // The signal goes out in any phase, but only an erase in progress leads on to the copy, so a
    // repeated answer cannot send a second copy command.
    observer_.cloneFormatCompleted();
    if (phase_ != Phase::Erasing)
        return;
    // An erase changes the volume's UUID, so the facts taken at the request no longer hold.
    refreshTargetFacts();
    startCopy();
}

void AQVCloneTask::progressChanged(double percent, ProgressState state)
{
    // The fraction is cut off, so 99.7 is reported as 99.
    observer_.cloneProgress(facts_, static_cast<unsigned>(percent), state);
}

// The copy ended well: the target's own mount table is made to name the
// target, then the helper's last step runs.
void AQVCloneTask::copyFinished()
{
    if (phase_ != Phase::Copying)
        return;
    setPhase(Phase::Finishing);
    refreshTargetFacts();
    const std::string targetMount = plan_->copy.arguments.back();
    // Needs both UUIDs, and the target's was read again just above so that the table names the
    // volume as it is now. A failed rewrite is only logged, and the last step is sent all the
    // same.
    if (facts_.sourceUuid && facts_.targetUuid
        && FstabFixup::rewrite(targetMount, facts_.sourceUuid->toStdString(), facts_.targetUuid->toStdString())
            == FstabFixup::Result::Failed)
        QV_WARNING("The target's fstab could not be made to name the target");
    send({std::string(kVerbUpdateDyld), {targetMount}});
}

void AQVCloneTask::completed()
{
    // Success is accepted only after copyFinished() has set Finishing. In an earlier phase the
    // message fails the run, and after the end fail() ignores it.
    if (phase_ != Phase::Finishing) {
        fail(QStringLiteral("The copy helper finished a step that was never asked for."));
        return;
    }
    QV_LOG("sending completed notification");
    // The rename comes before the refresh so that the completed signal carries the new name.
    renameDrive();
    refreshTargetFacts();
    endHelper();
    restoreSource();
    // The phase is final before the observer hears of it, so a client that reacts to the signal
    // finds the service free for a new run.
    setPhase(Phase::Completed);
    QV_LOG("Clone Finished");
    observer_.cloneCompleted(facts_);
}

void AQVCloneTask::failed(const std::string& why)
{
    fail(text(why));
}

void AQVCloneTask::Abort()
{
    if (isOver())
        return;
    // Stopped before the helper is told to end, so that nothing it still writes is taken for a
    // step of this run.
    handler_.stop();
    endHelper();
    restoreSource();
    setPhase(Phase::Stopped);
}

void AQVCloneTask::fail(const QString& why)
{
    // The first end wins: a later error neither changes the phase nor reaches the observer.
    // Failures in Start() come here too, possibly before there is a helper or a private mount.
    if (isOver())
        return;
    handler_.stop();
    QV_WARNING("Clone Failed: %s", qPrintable(why));
    endHelper();
    restoreSource();
    setPhase(Phase::Failed);
    observer_.cloneFailed(facts_, why);
}

void AQVCloneTask::send(const HelperCommand& command)
{
    // A command that was not taken is only logged; the phase stays as it is.
    if (!helper_ || !helper_->send(command.verb, command.arguments))
        QV_WARNING("The copy helper did not take %s", command.verb.c_str());
}

void AQVCloneTask::endHelper()
{
    // May follow the release in startCopy(), or come when nothing was acquired.
    if (tools_.inhibitor)
        tools_.inhibitor->release();
    if (!helper_)
        return;
    // The helper object is kept until the run itself goes. This method can run inside one of the
    // helper's own callbacks, and destroying it here would pull it from under that call.
    helper_->send(kVerbAbort, {});
    helper_->closeInput();
}

// A source that the run mounted is unmounted again, and its folder goes.
void AQVCloneTask::restoreSource()
{
    if (!privateSourceMount_)
        return;
    // The folder is removed only after a successful unmount, as until then it is still a mount
    // point.
    if (source_.unmount())
        ::rmdir(privateSourceMount_->c_str());
    privateSourceMount_.reset();
}

// A full clone is named after its source; an incremental one keeps its name.
void AQVCloneTask::renameDrive()
{
    QV_LOG("Renaming Drive, incremental: %d", facts_.incremental ? 1 : 0);
    if (facts_.incremental || !facts_.sourceName)
        return;
    // The rename is a finishing touch: when it fails, the run still completes and the target keeps
    // the name it has.
    const std::string label = VolumeRenamer::cloneLabel(facts_.sourceName->toStdString());
    if (VolumeRenamer(tools_.runTool).rename(target_.devicePath(), target_.volumeKind(), label))
        QV_LOG("Renamed Drive %s", label.c_str());
    else
        QV_WARNING("The target could not be renamed to %s", label.c_str());
}

void AQVCloneTask::refreshTargetFacts()
{
    // AQVDisk probes the device on each call, so these are the present values.
    facts_.targetName = text(target_.name());
    facts_.targetUuid = text(target_.volumeUUID());
}

void AQVCloneTask::setPhase(Phase phase)
{
    QV_LOG("clone of %s: %s -> %s", source_.bsdName().c_str(), phaseName(phase_), phaseName(phase));
    phase_ = phase;
}

} // namespace qvclone::service
