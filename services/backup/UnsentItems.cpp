/*
 * Keeps the failed uploads and the items set aside with a reason, and works out from them what the
 * end of a pass reports. noteFinished() sorts a finished upload into failed(), setAside(), sent()
 * or removed(), and each of these takes the lock for its own change. isEmpty() and passEndInfo()
 * first drop items that are no longer on disk and then answer from what is left.
 */
#include "services/backup/UnsentItems.h"

#include "core/sync/QVLocalFiles.h"
#include "core/sync/QVSyncOperation.h"
#include "core/util/StringAdditions.h"

#include <QFileInfo>

#include <algorithm>

namespace {

bool isFolder(const QString& path)
{
    // isDir() follows links, so a link to a folder is ruled out separately: it is one item, not a
    // tree.
    const QFileInfo item(path);
    return item.isDir() && !item.isSymLink();
}

bool isDirectChildOf(const QString& path, const QString& folder)
{
    // For the folder /a, /a/b passes and /a/b/c does not, because its parent is /a/b.
    return isChildOfPath(path, folder) && QFileInfo(path).path() == folder;
}

} // namespace

void UnsentItems::noteFinished(const QVSyncOperation& operation)
{
    const QString path = operation.path();
    // A cancelled operation proves neither success nor failure, so earlier entries for its path
    // stay.
    if (path.isEmpty() || operation.direction() != QVSyncOperation::kDirectionUpload || operation.isCancelled())
        return;
    const QVariantMap info = operation.userInfo();
    // Done before the outcome is looked at, since a folder can go through although items in it
    // could not be read.
    for (const QString& unreadable : info.value(kQVOperationUnreadableItems).toStringList())
        setAside(unreadable, kNotReadableReason);
    // Tested before successful(), so that an item set aside is not also counted among the
    // failures.
    if (operation.isSetAside()) {
        const QString reason = operation.lastError().message;
        setAside(path, reason.isEmpty() ? kRefusedReason : reason);
        return;
    }
    if (!operation.successful()) {
        failed(path);
        return;
    }
    switch (operation.type()) {
    case QVSyncOperation::kTypeDelete:
        removed(path);
        break;
    case QVSyncOperation::kTypeRename:
        // The old path goes with everything beneath it; for the new path just its own entries are
        // cleared.
        removed(path);
        sent(operation.additionalPath(), false, false);
        break;
    case QVSyncOperation::kTypeSync:
    case QVSyncOperation::kTypeCreateDirectory:
        sent(path, isFolder(path), operation.options().value(QVOperationOptionsOneLevelDiff).toBool());
        break;
    default:
        break;
    }
}

void UnsentItems::failed(const QString& path)
{
    const std::lock_guard lock(m_mutex);
    m_failing.insert(path);
}

void UnsentItems::setAside(const QString& path, const QString& reason)
{
    const std::lock_guard lock(m_mutex);
    m_failing.remove(path);
    m_setAside.insert(path, reason);
}

void UnsentItems::sent(const QString& path, bool folder, bool oneLevel)
{
    const std::lock_guard lock(m_mutex);
    m_failing.remove(path);
    m_setAside.remove(path);
    if (!folder)
        return;
    // What was set aside beneath stays so: the folder went through without it.
    m_failing.removeIf([&](const QString& item) {
        // With oneLevel, sending /a clears the failure of /a/b but keeps that of /a/b/c.
        return oneLevel ? isDirectChildOf(item, path) : isChildOfPath(item, path);
    });
}

void UnsentItems::removed(const QString& path)
{
    const std::lock_guard lock(m_mutex);
    m_failing.removeIf([&](const QString& item) { return isChildOfPath(item, path); });
    m_setAside.removeIf([&](QHash<QString, QString>::iterator entry) { return isChildOfPath(entry.key(), path); });
}

bool UnsentItems::isEmpty()
{
    const std::lock_guard lock(m_mutex);
    forgetVanishedLocked();
    return m_failing.isEmpty() && m_setAside.isEmpty();
}

QVariantMap UnsentItems::passEndInfo()
{
    const std::lock_guard lock(m_mutex);
    forgetVanishedLocked();
    QVariantMap reasons;
    for (auto it = m_setAside.cbegin(); it != m_setAside.cend(); ++it)
        reasons.insert(it.key(), it.value());
    // A folder fails with the items in it: it counts only when nothing in it failed.
    qint64 failed = 0;
    // With /a, /a/b and /c failing, /a is skipped because /a/b lies in it, and the count is 2.
    for (const QString& item : std::as_const(m_failing)) {
        failed += std::none_of(m_failing.cbegin(), m_failing.cend(), [&](const QString& other) {
            return other != item && isChildOfPath(other, item);
        });
    }
    return {{kFailedKey, failed}, {kSetAsideKey, reasons}};
}

// The caller holds m_mutex. It is not recursive, so locking it again here would block.
void UnsentItems::forgetVanishedLocked()
{
    m_failing.removeIf([](const QString& item) { return !QVLocalFiles::itemExists(item); });
    m_setAside.removeIf([](QHash<QString, QString>::iterator entry) { return !QVLocalFiles::itemExists(entry.key()); });
}
