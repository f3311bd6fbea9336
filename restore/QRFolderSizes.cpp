/*
 * Adds up folder sizes on a single worker thread and hands them to the UI in batches. sizeOfFolder
 * answers from m_sizes or queues a job; the job posts its total back to store(), and flush()
 * announces what has gathered on each timer tick. Each job carries the generation it was started
 * in, and raising m_generation makes every result still on its way worthless. The containers are
 * touched on the object's own thread alone, so they need no lock.
 */
#include "restore/QRFolderSizes.h"

#include "app/browserkit/BrowserPaths.h"

#include "core/snapshot/DSNode.h"
#include "core/snapshot/DirSnapshot.h"

#include <QPointer>

#include <vector>

namespace {

// The sizes of every file below the node; links count with their own size.
qint64 filesTotal(const DSNode* folder)
{
    qint64 total = 0;
    // An explicit stack instead of recursion, so a very deep tree cannot exhaust the worker's call
    // stack.
    std::vector<const DSNode*> folders{folder};
    while (!folders.empty()) {
        const DSNode* current = folders.back();
        folders.pop_back();
        for (const DSNode* child : current->children()) {
            // A negative size counts as zero and cannot lower the total.
            if (child->isDirectory())
                folders.push_back(child);
            else
                total += std::max<int64_t>(0, child->size);
        }
    }
    return total;
}

} // namespace

QRFolderSizes::QRFolderSizes(QObject* parent) : QObject(parent)
{
    // One folder at a time: the sizes never compete with each other for the machine.
    m_worker.setMaxThreadCount(1);
    m_reload.setInterval(kReloadInterval);
    connect(&m_reload, &QTimer::timeout, this, &QRFolderSizes::flush);
}

QRFolderSizes::~QRFolderSizes()
{
    ++m_generation;
    // Jobs post to this object, so it must outlive the last of them.
    m_worker.waitForDone();
}

void QRFolderSizes::setSnapshot(std::shared_ptr<const DirSnapshot> snapshot)
{
    m_snapshot = std::move(snapshot);
    m_sizes.clear();
    forgetPending();
}

bool QRFolderSizes::isSized(const QString& path)
{
    // The root counts as one component: /a/b has 2 + 1 = 3 and gets no size, /a/b/c has 3 + 1 = 4
    // and does.
    return path.startsWith(browserkit::paths::kRoot)
           && path.split(u'/', Qt::SkipEmptyParts).size() + 1 >= kMinimumComponents;
}

std::optional<qint64> QRFolderSizes::sizeOfFolder(const QString& path)
{
    if (const auto known = m_sizes.constFind(path); known != m_sizes.constEnd())
        return *known;
    if (!m_snapshot || !isSized(path) || m_asked.contains(path))
        return std::nullopt;
    std::shared_ptr<const DirSnapshot> part = m_snapshot->subDirsnapshotAtPath(path, false);
    // Returns before the path is marked as asked, so a later call tries again.
    if (!part)
        return std::nullopt;
    m_asked.insert(path);
    if (!m_reload.isActive())
        m_reload.start();
    QPointer<QRFolderSizes> self(this);
    const quint64 generation = m_generation;
    m_worker.start([self, generation, path, part = std::move(part)] {
        const DSNode* root = part->nodeAtFullpath(browserkit::paths::kRoot);
        const qint64 total = root ? filesTotal(root) : 0;
        QMetaObject::invokeMethod(
            self.data(), [self, generation, path, total] { if (self) self->store(generation, path, total); },
            Qt::QueuedConnection);
    });
    return std::nullopt;
}

void QRFolderSizes::store(quint64 generation, const QString& path, qint64 size)
{
    // A job started in generation 5 that ends after forgetPending() made it 6 is dropped here, and
    // the path may have been asked for anew meanwhile.
    if (generation != m_generation)
        return;
    m_asked.remove(path);
    m_sizes.insert(path, size);
    m_arrived << path;
}

void QRFolderSizes::flush()
{
    // The timer runs on while sizes are awaited and stops at the first tick with neither arrivals
    // nor open requests.
    if (m_arrived.isEmpty()) {
        if (m_asked.isEmpty())
            m_reload.stop();
        return;
    }
    emit arrived(std::exchange(m_arrived, {}));
}

void QRFolderSizes::invalidate(const QString& path)
{
    // A change at /a/b/c/d drops the sizes of /a/b/c and /a/b/c/d/e but keeps that of /a/b/x.
    for (auto it = m_sizes.begin(); it != m_sizes.end();) {
        const bool stale =
            browserkit::paths::isAtOrBelow(path, it.key()) || browserkit::paths::isAtOrBelow(it.key(), path);
        it = stale ? m_sizes.erase(it) : std::next(it);
    }
    // Work under way for those folders read the snapshot before the change.
    forgetPending();
}

void QRFolderSizes::forgetPending()
{
    // Jobs already queued still run to their end; only their results are ignored.
    ++m_generation;
    m_asked.clear();
    m_arrived.clear();
}

void QRFolderSizes::waitForDone()
{
    m_worker.waitForDone();
}
