#pragma once

#include <QString>

// The options the sync service puts on the operations it schedules and reads
// back from them when they end.
namespace syncoperationoptions {

// An upload whose local source goes once the upload succeeded.
inline const QString kRemoveAfterUploadOption = QStringLiteral("removeAfterUpload");

} // namespace syncoperationoptions
