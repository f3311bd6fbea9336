#include "app/account/QVRemoteTaskList.h"

#include "app/account/QVAccountApiManagers.h"
#include "app/account/AccountRequests.h"
#include "app/account/QVDelayedCalls.h"
#include "app/account/QVRemoteTaskExecutor.h"
#include "app/coordinator/QVNeoAppDelegate.h"

#include "core/util/SettingsValues.h"
#include "platform/log/Log.h"

using namespace settingsvalues;

QVRemoteTaskList::QVRemoteTaskList(QVNeoAppDelegate& machine, QVAccountApiManagers& managers,
                                   QVRemoteTaskExecutor& executor, QVDelayedCalls& delayed, QVAccountTimings timings)
    : m_machine(machine), m_managers(managers), m_executor(executor), m_delayed(delayed), m_timings(timings)
{
}

void QVRemoteTaskList::retrieveTaskList()
{
    {
        std::lock_guard lock(m_pollMutex);
        if (m_polling)
            return;
        m_polling = true;
    }
    fetchAndRun();
    scheduleNext();
}

bool QVRemoteTaskList::pollGoesOn()
{
    // The level is read under the lock that a rerun of level 9 takes: a rerun
    // that found the poll running either sees it end here first and starts it
    // again, or has already raised the level that keeps it going.
    std::lock_guard lock(m_pollMutex);
    if (m_machine.startOperationLevel() >= QVNeoAppDelegate::kLevelTaskList)
        return true;
    // The next run of level 9 starts the poll again.
    m_polling = false;
    return false;
}

void QVRemoteTaskList::scheduleNext()
{
    m_delayed.after(m_timings.taskListInterval, [this] {
        if (!pollGoesOn())
            return;
        fetchAndRun();
        scheduleNext();
    });
}

QVariantList QVRemoteTaskList::tasksOfAnswer(const QVariant& answer)
{
    const QVariant body = answer.toMap().value(QStringLiteral("body"));
    if (!isMap(answer) || !isMap(body) || body.toMap().value(QStringLiteral("status")) != QStringLiteral("success"))
        return {};
    QVariantList tasks;
    for (const QVariant& entry : body.toMap().value(QStringLiteral("tasks")).toList()) {
        if (isMap(entry) && isString(entry.toMap().value(QVRemoteTaskExecutor::kTaskNameKey)))
            tasks << entry;
    }
    return tasks;
}

void QVRemoteTaskList::fetchAndRun()
{
    std::lock_guard lock(m_fetchMutex);
    if (!m_machine.worldReachability())
        return;
    const std::shared_ptr<QVNetworkRequestManager> manager = m_managers.apiManager();
    if (!manager)
        return;
    const QVNetworkResponsePtr response = manager->synchronousRequest(
        accountJsonPost(*manager, kTaskListPath, kRequestTimeout, m_managers.credentialParameters()));
    if (!response)
        return;
    for (const QVariant& entry : tasksOfAnswer(response->responseObject()))
        m_executor.executeRemoteTask(entry.toMap());
}
