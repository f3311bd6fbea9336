/*
 * Collects and groups a folder's files on a worker thread, then hands progress and groups back as
 * queued calls on the object's own thread. startFolder() copies the subtree and passes it to
 * start(), which queues the job. Each start raises m_generation, and a queued call emits only
 * while its captured number is still the current one.
 */
#include "app/browserkit/ApplicationAnalysis.h"

#include "app/browserkit/BrowserPaths.h"

#include "core/snapshot/DirSnapshot.h"

#include <QPointer>

namespace {
// Progress reaches the UI this many times per run at most.
constexpr qsizetype kProgressSteps = 100;
} // namespace

ApplicationAnalysis::ApplicationAnalysis(browserkit::applications::Lookup lookup, QObject* parent)
    : QObject(parent), m_lookup(std::move(lookup))
{
    // With one thread a newer run waits for the earlier one, which is not cancelled but works to
    // its end with its results dropped.
    m_worker.setMaxThreadCount(1);
}

ApplicationAnalysis::~ApplicationAnalysis()
{
    ++m_generation;
    m_worker.waitForDone();
}

void ApplicationAnalysis::waitForDone()
{
    m_worker.waitForDone();
}

void ApplicationAnalysis::startFolder(const DirSnapshot* snapshot, const std::optional<QString>& folder)
{
    // The worker walks its own copy: the owner patches the shown snapshot meanwhile.
    std::shared_ptr<const DirSnapshot> part;
    // Without a snapshot or folder the part stays null; the run still takes place and finishes
    // with no groups.
    if (snapshot && folder)
        part = snapshot->subDirsnapshotAtPath(*folder, false);
    start(std::move(part), folder.value_or(browserkit::paths::kRoot));
}

void ApplicationAnalysis::start(std::shared_ptr<const DirSnapshot> part, const QString& folder)
{
    const quint64 generation = ++m_generation;
    m_running = true;
    QPointer<ApplicationAnalysis> self(this);
    const auto current = [self, generation] { return self && self->m_generation == generation; };
    m_worker.start([self, current, part = std::move(part), folder, lookup = m_lookup, hidden = m_includeHidden] {
        namespace apps = browserkit::applications;
        const std::vector<BrowserItem> files =
            part ? apps::collectFiles(*part, QStringLiteral("/"), folder, hidden) : std::vector<BrowserItem>();
        // 1000 files give a step of 10, so reports come at 10, 20 and so on; 40 files give 0,
        // raised to 1 because the modulo below cannot divide by zero.
        const qsizetype step = std::max<qsizetype>(1, qsizetype(files.size()) / kProgressSteps);
        std::vector<apps::Group> groups = apps::groupByApplication(files, lookup, [&](qsizetype done, qsizetype total) {
            if (done % step == 0 || done == total)
                QMetaObject::invokeMethod(
                    self, [self, current, done, total] { if (current()) emit self->progressed(done, total); },
                    Qt::QueuedConnection);
        });
        QMetaObject::invokeMethod(
            self,
            [self, current, groups = std::move(groups)] {
                if (!current())
                    return;
                self->m_running = false;
                emit self->finished(groups);
            },
            Qt::QueuedConnection);
    });
}
