#pragma once

#include <QVariantMap>

#include <optional>

// The clone service as the clone agents use it (interfaces/com.veltranic.mirrorhost.xml).
// Every question answers nothing when the service cannot be reached.
class CloneService {
public:
    virtual ~CloneService() = default;
    virtual std::optional<QVariantMap> currentCloneInfo() = 0;
    virtual std::optional<bool> isExecuting() = 0;
    // True when the request was handed to the service.
    virtual bool startCloneWithOptions(const QVariantMap& options) = 0;
};
