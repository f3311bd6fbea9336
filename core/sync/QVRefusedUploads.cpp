#include "core/sync/QVRefusedUploads.h"

#include "core/snapshot/FileAttributeKeys.h"

void QVRefusedUploads::refuse(const QString& localPath, const QVariantMap& fileInfo, const QString& reason)
{
    std::lock_guard lock(m_mutex);
    m_refusals.insert(localPath, Refusal {fileInfo.value(NSFileSize).toLongLong(),
                                          fileInfo.value(NSFileModificationDate).toDateTime(), reason});
}

std::optional<QString> QVRefusedUploads::refusalOf(const QString& localPath, const QVariantMap& fileInfo) const
{
    std::lock_guard lock(m_mutex);
    const auto found = m_refusals.constFind(localPath);
    if (found == m_refusals.cend() || found->size != fileInfo.value(NSFileSize).toLongLong()
        || found->modified != fileInfo.value(NSFileModificationDate).toDateTime())
        return std::nullopt;
    return found->reason;
}

void QVRefusedUploads::forget(const QString& localPath)
{
    std::lock_guard lock(m_mutex);
    m_refusals.remove(localPath);
}
