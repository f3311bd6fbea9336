/*
 * Polls the status host and hands the meaning of its status code to the start-up machine.
 * checkCloudStatus drives the rest: it asks through askStatusHost, maps the code, stores the
 * result in the machine and books its own next run. Each path through it books exactly one run, so
 * one call starts a lasting chain and a second call would start another beside it.
 */
#include "app/account/QVCloudStatusPoll.h"

#include "app/account/QVAccountApiManagers.h"
#include "app/account/AccountRequests.h"
#include "app/account/QVDelayedCalls.h"
#include "app/coordinator/QVNeoAppDelegate.h"

#include "platform/log/Log.h"


namespace {

constexpr quint64 kStatusOK = 200;
constexpr quint64 kStatusForbidden = 403;
constexpr quint64 kStatusServiceUnavailable = 503;
constexpr quint64 kStatusAccountMaintenance = 490;

} // namespace

QVCloudStatusPoll::QVCloudStatusPoll(QVNeoAppDelegate& machine, QVAccountApiManagers& managers,
                                     QVDelayedCalls& delayed, QVAccountTimings timings)
    : m_machine(machine), m_managers(managers), m_delayed(delayed), m_timings(timings)
{
}

CloudStatus QVCloudStatusPoll::cloudStatusForStatusCode(quint64 statusCode)
{
    switch (statusCode) {
    case kStatusOK:
        return kCloudOn;
    case kStatusServiceUnavailable:
    case kStatusAccountMaintenance:
        return kCloudMaintenance;
    case kStatusForbidden:
        return kCloudDisabled;
    default:
        return kCloudOff;
    }
}

std::optional<quint64> QVCloudStatusPoll::askStatusHost()
{
    const std::shared_ptr<QVNetworkJSONRequestManager> manager = m_managers.apiStatusJsonManager();
    if (!manager)
        return std::nullopt;
    const QVNetworkResponsePtr response = manager->synchronousRequest(
        accountJsonPost(*manager, kCloudStatusPath, kRequestTimeout, m_managers.credentialParameters()));
    if (!response)
        return std::nullopt;
    return response->statusCode();
}

void QVCloudStatusPoll::checkCloudStatus()
{
    // Offline, the stored cloud status and the count of polls stay as they were; only a new try is
    // booked.
    if (!m_machine.worldReachability()) {
        m_delayed.after(m_timings.cloudStatusRetry, [this] { checkCloudStatus(); });
        return;
    }
    const CloudStatus status = cloudStatusForStatusCode(askStatusHost().value_or(0));
    const CloudStatus previous = m_machine.cloudReachability();
    // Stored before either network check below, so that the check finds the new status.
    m_machine.setCloudReachability(status);
    if (status == kCloudOn) {
        if (previous != kCloudOn)
            m_machine.checkNetworkStatus();
        m_delayed.after(m_timings.cloudStatusRepoll, [this] { checkCloudStatus(); });
        return;
    }
    // With a limit of 2 the count goes 1, then 2 and back to 0, so every second poll that is not
    // on checks the network.
    if (++m_cloudTimeoutCount >= kTimeoutsBeforeNetworkCheck) {
        m_cloudTimeoutCount = 0;
        m_machine.checkNetworkStatus();
    }
    m_delayed.after(m_timings.cloudStatusRetry, [this] { checkCloudStatus(); });
}
