#include "core/sync/QVRemoteWayClearer.h"

#include "core/server/QSSServer.h"
#include "platform/log/Log.h"

#include <mutex>

namespace {

constexpr int kHTTPConflict = 409;

std::mutex& clearingMutex()
{
    static std::mutex mutex;
    return mutex;
}

QString parentOf(const QString& remotePath)
{
    const qsizetype slash = remotePath.lastIndexOf(QLatin1Char('/'));
    return slash <= 0 ? QStringLiteral("/") : remotePath.left(slash);
}

} // namespace

bool QVRemoteWayClearer::isConflictStatus(int httpStatus)
{
    return httpStatus == kHTTPConflict;
}

bool QVRemoteWayClearer::isConflict(const platform::Error& refusal)
{
    return refusal.domain == kQSSServerRefusalErrorDomain && isConflictStatus(refusal.code);
}

bool QVRemoteWayClearer::clearFor(const QString& remotePath, const QString& fileType, QStringList* movedAside)
{
    const std::lock_guard lock(clearingMutex());
    // The ancestors from the nearest up to the first folder: one that is a
    // file or a link holds the whole path.
    QStringList ancestors;
    for (QString folder = parentOf(remotePath); folder != QLatin1String("/"); folder = parentOf(folder)) {
        const Standing standing = standingAt(folder, NSFileTypeDirectory);
        if (standing == Standing::Unknown)
            return false;
        if (standing == Standing::Fits)
            break;
        if (standing == Standing::InTheWay)
            ancestors.prepend(folder);
    }
    for (const QString& ancestor : std::as_const(ancestors)) {
        if (!moveAside(ancestor, movedAside))
            return false;
    }
    switch (standingAt(remotePath, fileType)) {
    case Standing::Missing:
    case Standing::Fits:
        return true;
    case Standing::InTheWay:
        return moveAside(remotePath, movedAside);
    case Standing::Unknown:
        break;
    }
    return false;
}

QVRemoteWayClearer::Standing QVRemoteWayClearer::standingAt(const QString& remotePath, const QString& wantedType)
{
    // The information is filled whenever the server answered, also for a missing item.
    QVariantMap info;
    if (!m_server.fileExistsAtPathAdditionalInfo(remotePath, &info))
        return info.isEmpty() ? Standing::Unknown : Standing::Missing;
    return info.value(NSFileType).toString() == wantedType ? Standing::Fits : Standing::InTheWay;
}

bool QVRemoteWayClearer::moveAside(const QString& remotePath, QStringList* movedAside)
{
    QString trashed;
    if (!m_server.trashFile(remotePath, &trashed)) {
        QV_LOG("%s stands in the way of an item of another kind and cannot be moved to the trash",
               qPrintable(remotePath));
        return false;
    }
    QV_LOG("%s was of another kind than the item that replaces it; it was moved to %s with its versions",
           qPrintable(remotePath), qPrintable(trashed));
    if (movedAside)
        movedAside->append(remotePath);
    return true;
}
