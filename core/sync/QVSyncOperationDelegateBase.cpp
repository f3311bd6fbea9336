/*
 * Gives the two neutral answers that need constants from QVSyncOperation.h, which the class header
 * does not include.
 */
#include "core/sync/QVSyncOperationDelegateBase.h"

#include "core/sync/QVSyncOperation.h"

qint32 QVSyncOperationDelegateBase::operationShouldHandleConflict(QVSyncOperation*)
{
    return QVSyncOperation::kConflictModeCancel;
}

QString QVSyncOperationDelegateBase::operationForBackupOrSync()
{
    return kQVModeSync;
}
