/*
 * Checks at intervals which backed-up paths are missing, and reports a path that stays away or
 * comes back. Each check builds a new table from the last one: returned paths are backed up and
 * dropped, long-missing ones are reported once, and newly missing ones are added with the current
 * time. The checks run on m_queue, while other threads may read the table through the mutex.
 */
#include "services/backup/MissingPathMonitor.h"

#include <QMutexLocker>

namespace {

const QString kTimeKey = QStringLiteral("time");
const QString kPathKey = QStringLiteral("path");
const QString kNotifiedKey = QStringLiteral("notified");

QVariantMap entryOf(const QDateTime& time, const QString& path, bool notified)
{
    return {{kTimeKey, time}, {kPathKey, path}, {kNotifiedKey, notified}};
}

} // namespace

MissingPathMonitor::MissingPathMonitor(Dependencies dependencies) : m_dependencies(std::move(dependencies)) {}

MissingPathMonitor::~MissingPathMonitor()
{
    // A run in progress schedules no further run.
    m_stopped = true;
}

void MissingPathMonitor::start()
{
    m_queue.async([this] {
        checkBackuppedPathsExistence();
        // The next check is scheduled only when this one is done. Each call of start() begins such
        // a chain of its own.
        scheduleNext();
    });
}

void MissingPathMonitor::scheduleNext()
{
    if (m_stopped)
        return;
    m_queue.asyncAfter(kInterval, [this] {
        checkBackuppedPathsExistence();
        scheduleNext();
    });
}

void MissingPathMonitor::postInBackground(const QString& requestPath, const QStringList& paths)
{
    if (!m_dependencies.post)
        return;
    platform::DispatchQueue::global().async(
        [post = m_dependencies.post, requestPath, paths] { post(requestPath, paths); });
}

QVariantMap MissingPathMonitor::notFoundBackuppedPaths() const
{
    QMutexLocker lock(&m_mutex);
    return m_notFoundBackuppedPaths;
}

void MissingPathMonitor::checkBackuppedPathsExistence()
{
    const QDateTime now = m_dependencies.now();
    // Works on a copy, so the lock is not held while the callbacks run.
    const QVariantMap known = notFoundBackuppedPaths();
    QVariantMap table;
    QStringList toReport;
    for (auto it = known.cbegin(); it != known.cend(); ++it) {
        const QVariantMap entry = it.value().toMap();
        const QString path = entry.value(kPathKey).toString();
        if (m_dependencies.exists(path)) {
            // The return is announced even if the absence was never reported. Skipping the insert
            // forgets the old time, so a later absence is timed afresh.
            m_dependencies.runBackupPass(path);
            m_dependencies.notifyUser(kOnlineTitle, path);
            postInBackground(kOnlineRequestPath, {path});
            continue;
        }
        const QDateTime since = entry.value(kTimeKey).toDateTime();
        // The absolute difference also counts when the clock was set back; an absence of exactly
        // the limit is not reported yet.
        if (!entry.value(kNotifiedKey).toBool() && qAbs(since.msecsTo(now)) > std::chrono::milliseconds(kTimeBeforeNotify).count()) {
            toReport << path;
            // The flag prevents a second report, and the first time of absence is kept.
            table.insert(path, entryOf(since, path, true));
        } else {
            table.insert(path, entry);
        }
    }
    if (!toReport.isEmpty()) {
        QString text;
        for (const QString& path : toReport)
            text += path + u'\n';
        m_dependencies.notifyUser(kNotFoundTitle, text);
        postInBackground(kNotFoundRequestPath, toReport);
    }
    for (const QString& path : m_dependencies.backuppedPaths()) {
        // Paths already in the table keep their earlier time; replacing it with now would put off
        // the report at every check.
        if (!m_dependencies.exists(path) && !table.contains(path))
            table.insert(path, entryOf(now, path, false));
    }
    QMutexLocker lock(&m_mutex);
    // Replaced as a whole, so a reader gets the old table or the new one, never a half-built one.
    m_notFoundBackuppedPaths = table;
}
