/*
 * Reads an operation from a loosely typed dictionary and answers what kind it is. Each entry is
 * checked for itself, so one bad value does not spoil the rest. The kind tests compare the codes
 * with the sync engine's constants, and a rejected code is 0.
 */
#include "app/space/QSNeoItemOperation.h"

#include "core/sync/QVSyncOperation.h"
#include "interfaces/SyncContract.h"

#include <limits>

namespace {

qint32 codeOf(const QVariant& value)
{
    bool ok = false;
    const qlonglong code = value.toLongLong(&ok);
    // A code out of the 32-bit range names no operation.
    return ok && code >= 0 && code <= std::numeric_limits<qint32>::max() ? qint32(code) : 0;
}

} // namespace

QSNeoItemOperation QSNeoItemOperation::fromDictionary(const QVariantMap& dictionary)
{
    namespace keys = synccontract;
    QSNeoItemOperation made;
    const auto text = [&](const QString& key) {
        const QVariant value = dictionary.value(key);
        // Only a real string counts; a number sent as the path is not turned into text.
        return value.typeId() == QMetaType::QString ? value.toString() : QString();
    };
    made.path = text(keys::kOperationPathKey);
    made.additionalPath = text(keys::kOperationAdditionalPathKey);
    made.type = codeOf(dictionary.value(keys::kOperationTypeKey));
    made.direction = codeOf(dictionary.value(keys::kOperationDirectionKey));
    made.successful = dictionary.value(keys::kOperationSuccessfulKey).toBool();
    made.options = dictionary.value(keys::kOperationOptionsKey).toMap();
    return made;
}

bool QSNeoItemOperation::isUpload() const
{
    return type == QVSyncOperation::kTypeSync && direction == QVSyncOperation::kDirectionUpload;
}

bool QSNeoItemOperation::isDownload() const
{
    return type == QVSyncOperation::kTypeSync && direction == QVSyncOperation::kDirectionDownload;
}

// The direction plays no part in a deletion.
bool QSNeoItemOperation::isDelete() const { return type == QVSyncOperation::kTypeDelete; }
