#pragma once

#include "app/space/QSNeoPreviewFetcher.h"

class QSNeoSpaceSharedConfig;

// The service's preview call: POST "api/2/qss/get_image_preview" with a JSON
// body of the account parameters, "filepath" and "mtime" (seconds, or null),
// over verified HTTPS to the configured address. The credentials travel in
// the body only, never in the address, and nothing of them is logged.
namespace QSNeoPreviewRequest {

inline const QString kPreviewPath = QStringLiteral("api/2/qss/get_image_preview");
constexpr double kTimeoutSeconds = 900;
// The largest preview body kept in memory.
constexpr qint64 kMaxResponseBytes = 32 * 1024 * 1024;

QSNeoPreviewFetcher::Request serviceRequest(QSNeoSpaceSharedConfig& config);

} // namespace QSNeoPreviewRequest
