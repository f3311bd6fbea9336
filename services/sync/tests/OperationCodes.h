#pragma once

#include "core/sync/QVSyncOperation.h"

// Short names of the operation codes for the tables of the service's tests.
namespace operationcodes {

constexpr qint32 kSync = QVSyncOperation::kTypeSync;
constexpr qint32 kRename = QVSyncOperation::kTypeRename;
constexpr qint32 kDelete = QVSyncOperation::kTypeDelete;
constexpr qint32 kMkdir = QVSyncOperation::kTypeCreateDirectory;
constexpr qint32 kUp = QVSyncOperation::kDirectionUpload;
constexpr qint32 kDown = QVSyncOperation::kDirectionDownload;

} // namespace operationcodes
