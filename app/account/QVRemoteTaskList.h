#pragma once

#include "app/account/QVAccountTimings.h"

#include <QVariantList>

#include <mutex>

class QVAccountApiManagers;
class QVDelayedCalls;
class QVNeoAppDelegate;
class QVRemoteTaskExecutor;

// The poll of the server's task list: a fetch now, then one every 10 s while
// the start-up level stays at 9 or above. One poller whatever the reruns of
// level 9: a call while it runs changes nothing, and fetches never overlap,
// so a task handed out once is run once.
class QVRemoteTaskList {
public:
    static inline const QString kTaskListPath = QStringLiteral("api/2/qss/task_list");
    static constexpr double kRequestTimeout = 10;

    QVRemoteTaskList(QVNeoAppDelegate& machine, QVAccountApiManagers& managers, QVRemoteTaskExecutor& executor,
                     QVDelayedCalls& delayed, QVAccountTimings timings);

    // Fetches and runs the tasks on the calling thread, then keeps polling;
    // nothing when the poll already runs.
    void retrieveTaskList();

    // The entries of a task-list answer that name a task; empty unless the
    // answer's body says "success".
    static QVariantList tasksOfAnswer(const QVariant& answer);

private:
    void fetchAndRun();
    void scheduleNext();
    // False, and the poll marked as ended, once the level fell below 9.
    bool pollGoesOn();

    QVNeoAppDelegate& m_machine;
    QVAccountApiManagers& m_managers;
    QVRemoteTaskExecutor& m_executor;
    QVDelayedCalls& m_delayed;
    QVAccountTimings m_timings;
    std::mutex m_pollMutex;
    bool m_polling = false;
    std::mutex m_fetchMutex;
};
