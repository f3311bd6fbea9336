#pragma once

#include "agents/clone-common/CloneService.h"

#include <QDBusConnection>

#include <chrono>

// CloneService over the bus the clone service lives on (the system bus; tests
// give a private one). Each call waits at most kCallTimeout.
class BusCloneService : public CloneService {
public:
    static constexpr std::chrono::milliseconds kCallTimeout{5000};

    explicit BusCloneService(const QDBusConnection& bus = QDBusConnection::systemBus());

    std::optional<QVariantMap> currentCloneInfo() override;
    std::optional<bool> isExecuting() override;
    bool startCloneWithOptions(const QVariantMap& options) override;

private:
    std::optional<QVariant> call(const QString& method, const QVariantList& arguments = {});

    QDBusConnection m_bus;
    bool m_reachable = true;
};
