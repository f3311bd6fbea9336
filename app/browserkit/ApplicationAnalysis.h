#pragma once

#include "app/browserkit/ApplicationGrouping.h"

#include <QObject>
#include <QThreadPool>

#include <memory>
#include <optional>

class DirSnapshot;

// Runs the grouping of a folder's files by application on a worker thread,
// over a copy of the folder's part of the snapshot (the shown snapshot is
// patched on the UI thread meanwhile). Progress and the result arrive on the
// UI thread; those of a run that a newer start replaced are dropped, so the
// folder shown last decides the grid.
class ApplicationAnalysis : public QObject {
    Q_OBJECT
public:
    explicit ApplicationAnalysis(browserkit::applications::Lookup lookup, QObject* parent = nullptr);
    ~ApplicationAnalysis() override;

    // `part`: the folder's subtree as a snapshot of its own ("/" is the folder);
    // `folder`: where the folder lies in the whole snapshot.
    void start(std::shared_ptr<const DirSnapshot> part, const QString& folder);
    // The files below `folder` of the whole snapshot (none: no files); the part is copied here.
    void startFolder(const DirSnapshot* snapshot, const std::optional<QString>& folder);
    bool isRunning() const { return m_running; }
    // From the next start: whether files whose names begin with "." are grouped.
    void setIncludeHidden(bool include) { m_includeHidden = include; }
    // Waits for the worker (tests, and the end of the owner).
    void waitForDone();

signals:
    void progressed(qsizetype done, qsizetype total);
    void finished(const std::vector<browserkit::applications::Group>& groups);

private:
    browserkit::applications::Lookup m_lookup;
    QThreadPool m_worker;
    quint64 m_generation = 0;
    bool m_running = false;
    bool m_includeHidden = true;
};
