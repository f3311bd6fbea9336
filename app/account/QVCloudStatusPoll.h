#pragma once

#include "app/account/QVAccountTimings.h"
#include "app/coordinator/StartupLevelActions.h"

#include <QString>
#include <QtGlobal>

#include <atomic>
#include <optional>

class QVAccountApiManagers;
class QVDelayedCalls;
class QVNeoAppDelegate;

// Asks the status host whether the cloud is there for this account, for the
// life of the object: every 60 s while it is on, every 10 s otherwise or
// while the network is down. Only the answer's status code counts. The
// result goes to the start-up machine, which runs levels only while the
// cloud is on or not yet known.
class QVCloudStatusPoll {
public:
    static inline const QString kCloudStatusPath = QStringLiteral("api/2/qss/cloud_status");
    static constexpr double kRequestTimeout = 6.0;
    // Polls that did not end "on" after which the network is checked again.
    static constexpr qint64 kTimeoutsBeforeNetworkCheck = 2;

    QVCloudStatusPoll(QVNeoAppDelegate& machine, QVAccountApiManagers& managers, QVDelayedCalls& delayed,
                      QVAccountTimings timings);

    // One poll; schedules the next.
    void checkCloudStatus();

    // What an answer's status code means (0: no answer).
    static CloudStatus cloudStatusForStatusCode(quint64 statusCode);
    qint64 cloudTimeoutCount() const { return m_cloudTimeoutCount; }

private:
    std::optional<quint64> askStatusHost();

    QVNeoAppDelegate& m_machine;
    QVAccountApiManagers& m_managers;
    QVDelayedCalls& m_delayed;
    QVAccountTimings m_timings;
    std::atomic<qint64> m_cloudTimeoutCount{0};
};
