/*
 * Takes clone requests, owns the current run and turns the run's observer calls into signals. A
 * start looks up both volumes, creates the task, posts the started signal and leaves the task's
 * first step to a timer. The task stays in task_ after its end until the next start replaces it,
 * so its progress and names can still be read.
 */
#include "clone/service/AQVCloneD.h"

#include "interfaces/CloneServiceContract.h"
#include "platform/log/Log.h"

#include <QTimer>

namespace qvclone::service {

namespace {

QString text(const std::string& value)
{
    return QString::fromStdString(value);
}

} // namespace

AQVCloneD::AQVCloneD(VolumeList volumes, CloneTaskTools tools, CloneSignalSink& signalSink, QObject* parent)
    : QObject(parent)
    , volumes_(std::move(volumes))
    , tools_(std::move(tools))
    , signals_(signalSink)
{
    QV_LOG("init MirrorHost");
}

AQVCloneD::~AQVCloneD() = default;

// False before the first run and again once a run is over, even though task_ still holds it.
bool AQVCloneD::isExecuting() const
{
    return task_ && !task_->isOver();
}

// The options are kept as the client gave them, while names and UUIDs are filled in only for
// volumes that were found. A stopped signal for a missing volume can thus still tell what was
// asked for.
CloneRunFacts AQVCloneD::factsOf(const QVariantMap& options, const std::optional<AQVDisk>& source,
    const std::optional<AQVDisk>& target) const
{
    CloneRunFacts facts;
    facts.sourceOption = options.value(kCloneOptionSourceUuid).toString();
    facts.targetOption = options.value(kCloneOptionTargetUuid).toString();
    facts.incremental = options.value(kCloneOptionIncremental).toBool();
    facts.taskName = options.value(kCloneOptionTaskName).toString();
    if (source) {
        facts.sourceName = text(source->name());
        facts.sourceUuid = text(source->volumeUUID());
    }
    if (target) {
        facts.targetName = text(target->name());
        facts.targetUuid = text(target->volumeUUID());
    }
    return facts;
}

QStringList AQVCloneD::actionsForStart(const QVariantMap& options) const
{
    QStringList actions{kCloneActionClone};
    const auto source = volumes_.diskByUuid(options.value(kCloneOptionSourceUuid).toString().toStdString());
    const auto target = volumes_.diskByUuid(options.value(kCloneOptionTargetUuid).toString().toStdString());
    // With a volume missing no erase is asked for, as a start that does not find both volumes ends
    // before any task is made.
    if (source && target
        && ClonePlan::erases(options.value(kCloneOptionIncremental).toBool(), source->volumeKind(),
            target->volumeKind()))
        actions.append(kCloneActionErase);
    return actions;
}

void AQVCloneD::startCloneWithOptions(const QVariantMap& options)
{
    // A second start is dropped without a signal, and the current run goes on untouched.
    if (isExecuting()) {
        QV_LOG("A clone is already in progress. Skipping.");
        return;
    }
    const auto source = volumes_.diskByUuid(options.value(kCloneOptionSourceUuid).toString().toStdString());
    const auto target = volumes_.diskByUuid(options.value(kCloneOptionTargetUuid).toString().toStdString());
    const CloneRunFacts facts = factsOf(options, source, target);
    QV_LOG("Starting Clone Task %s, %d", qPrintable(facts.taskName), facts.incremental ? 1 : 0);
    QV_LOG("source UUID %s, target UUID %s", qPrintable(facts.sourceOption), qPrintable(facts.targetOption));
    // Ends as stopped, not failed. task_ is left alone here, so currentCloneInfo() goes on
    // describing the run before, if there was one.
    if (!source || !target) {
        QV_WARNING("Clone Stopped: the %s volume is not attached", source ? "target" : "source");
        signals_.postCloneSignal(kCloneStoppedSignal, CloneNotifications::stopped(facts));
        return;
    }
    // Replaces a run that is already over, so its destructor has nothing to abort.
    task_ = std::make_unique<AQVCloneTask>(*source, *target, facts, tools_, *this);
    signals_.postCloneSignal(kCloneStartedSignal, CloneNotifications::started(facts));
    // Ties the timer to this run. If run 1 is stopped and run 2 started within the two seconds,
    // run 1's timer finds 1 against 2 and leaves run 2 to its own timer. A run stopped meanwhile
    // fails the isExecuting() test, and `this` as context drops the timer with the service.
    const unsigned run = ++runNumber_;
    QTimer::singleShot(kStartDelay, this, [this, run]() {
        if (run == runNumber_ && isExecuting() && task_->phase() == AQVCloneTask::Phase::Created)
            task_->Start();
    });
}

// Abort() tells the observer nothing, so the signal is posted here. It goes out without a run too,
// then with empty facts.
void AQVCloneD::stopClone()
{
    CloneRunFacts facts;
    if (isExecuting()) {
        task_->Abort();
        facts = task_->facts();
    }
    QV_LOG("Clone Stopped");
    signals_.postCloneSignal(kCloneStoppedSignal, CloneNotifications::stopped(facts));
}

QVariantMap AQVCloneD::currentCloneInfo() const
{
    if (!task_)
        return CloneNotifications::currentCloneInfo(0, std::nullopt, QString());
    const CloneRunFacts& facts = task_->facts();
    // The cast cuts the fraction off: 42.9 is reported as 42.
    return CloneNotifications::currentCloneInfo(static_cast<unsigned>(task_->progress()), facts.sourceName,
        facts.taskName);
}

void AQVCloneD::cloneProgress(const CloneRunFacts& facts, unsigned percent, ProgressState state)
{
    signals_.postCloneSignal(kCloneProgressSignal,
        CloneNotifications::progress(facts, percent, static_cast<unsigned>(state)));
}

void AQVCloneD::cloneFormatCompleted()
{
    signals_.postCloneSignal(kCloneFormatCompleteSignal, QVariantMap());
}

void AQVCloneD::cloneCompleted(const CloneRunFacts& facts)
{
    signals_.postCloneSignal(kCloneCompletedSignal, CloneNotifications::completed(facts));
}

void AQVCloneD::cloneFailed(const CloneRunFacts& facts, const QString& error)
{
    signals_.postCloneSignal(kCloneFailedSignal, CloneNotifications::failed(facts, error));
}

} // namespace qvclone::service
