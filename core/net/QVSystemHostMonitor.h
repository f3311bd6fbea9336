#pragma once

#include "core/net/QVReachabilityManager.h"

#include <memory>

// A host monitor over the platform's host reachability, the default monitor
// of QVReachabilityManager. The platform's objects live on the main thread
// (where the system's network information must be followed): a monitor made
// on another thread sets them up there a moment later and counts the host
// reachable until then, as a request manager does before its first report.
class QVSystemHostMonitor final : public QVReachabilityManager::HostMonitor {
public:
    QVSystemHostMonitor(const QString& host, std::function<void(QVReachabilityManager::Flags)> onChange);
    ~QVSystemHostMonitor() override;

    QVReachabilityManager::Flags currentFlags() const override;

    static QVReachabilityManager::MonitorFactory factory();

private:
    struct State;
    std::shared_ptr<State> m_state;
};
