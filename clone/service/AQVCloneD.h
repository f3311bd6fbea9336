#pragma once

#include "clone/service/AQVCloneTask.h"
#include "clone/service/CloneSignalSink.h"
#include "clone/service/VolumeList.h"

#include <QObject>
#include <QStringList>
#include <QVariantMap>

#include <chrono>
#include <memory>

namespace qvclone::service {

// The clone service's one object: it clones one volume onto another at a
// time, each run an AQVCloneTask of its own, and tells every client about
// it through the six clone signals. Volumes are looked up afresh for each
// request, by file-system UUID, so a volume that has gone is never used.
// Callers are authorised before they reach it (MirrorHostBusObject).
//
// Lives on the service's main thread, as do its runs.
class AQVCloneD : public QObject, public CloneTaskObserver {
    Q_OBJECT
public:
    // Between the started signal and the run's first step, so that clients
    // can take the started signal in before progress comes.
    static constexpr std::chrono::milliseconds kStartDelay{2000};

    AQVCloneD(VolumeList volumes, CloneTaskTools tools, CloneSignalSink& signalSink, QObject* parent = nullptr);
    ~AQVCloneD() override;

    bool isExecuting() const;
    void startCloneWithOptions(const QVariantMap& options);
    void stopClone();
    void reloadConfiguration() {}
    QVariantMap currentCloneInfo() const;

    // The polkit actions a start with these options needs: cloning, and
    // erasing when the run would erase its target.
    QStringList actionsForStart(const QVariantMap& options) const;

    // CloneTaskObserver
    void cloneProgress(const CloneRunFacts& facts, unsigned percent, ProgressState state) override;
    void cloneFormatCompleted() override;
    void cloneCompleted(const CloneRunFacts& facts) override;
    void cloneFailed(const CloneRunFacts& facts, const QString& error) override;

private:
    CloneRunFacts factsOf(const QVariantMap& options, const std::optional<AQVDisk>& source,
        const std::optional<AQVDisk>& target) const;

    VolumeList volumes_;
    CloneTaskTools tools_;
    CloneSignalSink& signals_;
    std::unique_ptr<AQVCloneTask> task_;
    unsigned runNumber_ = 0;
};

} // namespace qvclone::service
