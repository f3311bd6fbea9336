/*
 * Keeps what the client reports in lists and a status map, and answers its questions from what the
 * test has set. Reports and getters here take the same mutex, so one thread can read while another
 * reports. That mutex is not recursive: callbacks that go through record must not lock it first.
 */
#include "core/client/tests/RecordingClientDelegate.h"

#include "core/sync/QVSyncOperation.h"
#include "core/util/StringAdditions.h"

QVariantMap RecordingClientDelegate::info(const QString& status) const
{
    std::lock_guard lock(mutex);
    return infos.value(status);
}

// The space is part of the match, so a longer name with the same start does not count. For
// "started /a", seven letters and the space are cut, leaving "/a".
QStringList RecordingClientDelegate::noticesNamed(const QString& name) const
{
    std::lock_guard lock(mutex);
    QStringList found;
    for (const QString& notice : notices) {
        if (notice.startsWith(name + QLatin1Char(' ')))
            found.append(notice.mid(name.size() + 1));
    }
    return found;
}

// A null relative path gives a null result. The root itself comes back as "/" and maps to "/R",
// not "/R/"; a file below it, "/a.txt", maps to "/R/a.txt".
QString RecordingClientDelegate::remotePathOfLocalSyncPath(const QString& localPath)
{
    const QString relative = pathRelativeToPath(localPath, localRoot);
    if (relative.isNull())
        return {};
    return relative == QLatin1String("/") ? remoteRoot : remoteRoot + relative;
}

std::unique_ptr<DirSnapshot> RecordingClientDelegate::getCachedSnapshot()
{
    std::lock_guard lock(mutex);
    return cachedSnapshot ? std::make_unique<DirSnapshot>(*cachedSnapshot) : nullptr;
}

// Only the cursor is kept; getCachedSnapshot goes on handing out the test's own snapshot.
void RecordingClientDelegate::cacheSnapshot(const DirSnapshot&, qint32 cursor)
{
    std::lock_guard lock(mutex);
    cachedWithCursor.append(cursor);
}

void RecordingClientDelegate::remoteSnapshotChanged(const QVariantList& updates)
{
    std::lock_guard lock(mutex);
    remoteChanges.append(updates);
}

void RecordingClientDelegate::syncClientSubmittedOperation(QVSyncClient*, QVSyncOperation* operation)
{
    record(QStringLiteral("submitted"), operation->path());
}

void RecordingClientDelegate::syncClientDidStartOperation(QVSyncClient*, QVSyncOperation* operation)
{
    record(QStringLiteral("started"), operation->path());
}

void RecordingClientDelegate::syncClientDidCompleteOperation(QVSyncClient*, QVSyncOperation* operation)
{
    record(QStringLiteral("completed"), operation->path());
}

void RecordingClientDelegate::setCurrent(const QString& status)
{
    std::lock_guard lock(mutex);
    currentStatuses.append(status);
}

void RecordingClientDelegate::store(const QVariantMap& info, const QString& status)
{
    std::lock_guard lock(mutex);
    infos.insert(status, info);
}

void RecordingClientDelegate::record(const QString& notice, const QString& path)
{
    std::lock_guard lock(mutex);
    notices.append(notice + QLatin1Char(' ') + path);
}
