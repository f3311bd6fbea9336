/*
 * Wires the account parts together and forwards the level steps to them. The constructor fills in
 * missing dependencies and calls attach() if it has a machine; attach() builds the parts in the
 * order in which they need each other. Each step then passes through whenAttached(), which runs it
 * on its part or drops it with a log line. Stopping closes the delayed calls, cancels the requests
 * in flight and waits for running work, in that order.
 */
#include "app/account/QVAccountApi.h"

#include "app/account/QVAccountApiManagers.h"
#include "app/account/QVAccountInfoRequests.h"
#include "app/account/QVCloudStatusPoll.h"
#include "app/account/QVDelayedCalls.h"
#include "app/account/QVDeviceRegistration.h"
#include "app/account/QVRemoteTaskExecutor.h"
#include "app/account/QVRemoteTaskList.h"
#include "app/account/QVServerJobs.h"
#include "app/coordinator/QVNeoAppDelegate.h"

#include "platform/log/Log.h"
#include "platform/paths/Paths.h"
#include "platform/volumes/MountTable.h"

QVAccountApi::QVAccountApi(Dependencies dependencies) : m_deps(std::move(dependencies))
{
    if (!m_deps.data)
        m_deps.data = &QVSharedNeoData::sharedInstance();
    if (m_deps.home.isEmpty())
        m_deps.home = platform::paths::home();
    // An empty list counts as not given, so a caller cannot ask for no mount folders at all this
    // way.
    if (m_deps.mountFolders.isEmpty())
        m_deps.mountFolders = platform::MountTable::mountFolders();
    if (m_deps.applicationSupport.isEmpty())
        m_deps.applicationSupport = platform::paths::applicationSupport();
    if (m_deps.preferences.isEmpty())
        m_deps.preferences = platform::paths::preferences();
    // Made even without a machine, because stop(), and with it the destructor, uses it whether or
    // not the parts exist.
    m_delayed = std::make_unique<QVDelayedCalls>();
    if (m_deps.machine)
        attach(*m_deps.machine);
}

void QVAccountApi::attach(QVNeoAppDelegate& machine)
{
    // A second call changes nothing, even with another machine: the parts were built on the first
    // one and stay with it.
    if (isAttached())
        return;
    m_deps.machine = &machine;
    QVAccountInfoRequests::Context info;
    info.machine = m_deps.machine;
    info.data = m_deps.data;
    info.delayed = m_delayed.get();
    info.timings = m_deps.timings;
    info.accountInfoUpdated = m_deps.accountInfoUpdated;
    // This part and the managers need each other: it sends through them, and they report to it as
    // their delegate. So it is built first without managers and gets them through setManagers()
    // right after they exist.
    m_accountInfo = std::make_unique<QVAccountInfoRequests>(info);
    m_managers = std::make_unique<QVAccountApiManagers>(*m_deps.data, m_deps.readPassword, m_deps.transport,
                                                        m_accountInfo.get());
    m_accountInfo->setManagers(m_managers.get());
    m_cloudStatus = std::make_unique<QVCloudStatusPoll>(*m_deps.machine, *m_managers, *m_delayed, m_deps.timings);
    QVDeviceRegistration::Context registration;
    registration.machine = m_deps.machine;
    registration.managers = m_managers.get();
    registration.delayed = m_delayed.get();
    registration.timings = m_deps.timings;
    m_registration = std::make_unique<QVDeviceRegistration>(registration);
    m_jobs = std::make_unique<QVServerJobs>(*m_deps.machine, *m_managers, m_deps.services);
    QVRemoteTaskExecutor::Context tasks;
    tasks.jobs = m_jobs.get();
    tasks.services = m_deps.services;
    tasks.retrieveClientAccountInfo = [this] { m_accountInfo->retrieveClientAccountInfo(); };
    tasks.home = m_deps.home;
    tasks.mountFolders = m_deps.mountFolders;
    tasks.applicationSupport = m_deps.applicationSupport;
    tasks.preferences = m_deps.preferences;
    m_executor = std::make_unique<QVRemoteTaskExecutor>(tasks);
    m_taskList = std::make_unique<QVRemoteTaskList>(*m_deps.machine, *m_managers, *m_executor, *m_delayed,
                                                    m_deps.timings);
}

QVAccountApi::~QVAccountApi() { stop(); }

void QVAccountApi::stop()
{
    // Closed before the requests are cancelled, since a request that ends in failure would
    // otherwise ask for a new retry here.
    m_delayed->close();
    // A step that waits for an answer ends now instead of at its time-out.
    if (isAttached()) {
        // The conversions to the base class give the braced list one element type, which the loop
        // needs.
        for (const std::shared_ptr<QVNetworkRequestManager>& manager :
             {m_managers->apiManager(), std::shared_ptr<QVNetworkRequestManager>(m_managers->apiJsonManager()),
              std::shared_ptr<QVNetworkRequestManager>(m_managers->apiStatusJsonManager()),
              std::shared_ptr<QVNetworkRequestManager>(m_managers->apiDPresenceJsonManager())}) {
            // Null before setupApiManagers() has run, or when the manager's address has no host.
            if (manager)
                manager->cancelActiveConnections();
        }
    }
    // Comes last: waiting before the requests are cancelled could last until their time-outs.
    m_delayed->waitUntilIdle();
}

void QVAccountApi::whenAttached(const char* name, const std::function<void()>& step)
{
    // A step that comes too early is not queued; the caller has to make it again after attach().
    if (isAttached())
        step();
    else
        QV_LOG("%s: the account side has no level machine yet", name);
}

void QVAccountApi::setupApiManagers()
{
    whenAttached(__func__, [this] { m_managers->setupApiManagers(); });
}

void QVAccountApi::checkCloudStatus()
{
    whenAttached(__func__, [this] {
        // The exchange tests and sets the flag in one go, so two callers cannot both start the
        // poll. It sits inside the step, so a call made before attach() does not use up the one
        // start.
        if (!m_cloudStatusStarted.exchange(true))
            m_delayed->now([this] { m_cloudStatus->checkCloudStatus(); });
    });
}

void QVAccountApi::retrieveClientAccountInfo()
{
    whenAttached(__func__, [this] { m_accountInfo->retrieveClientAccountInfo(); });
}

void QVAccountApi::checkDevicePresence()
{
    whenAttached(__func__, [this] { m_registration->checkDevicePresence(); });
}

void QVAccountApi::registerAccessAndUpdate()
{
    whenAttached(__func__, [this] { m_registration->registerAccessAndUpdate(); });
}

void QVAccountApi::scheduleBackupInfoRegistration()
{
    whenAttached(__func__, [this] { m_registration->scheduleBackupInfoRegistration(); });
}

void QVAccountApi::_registerBackupInfo()
{
    whenAttached(__func__, [this] { m_registration->registerBackupInfo(); });
}

void QVAccountApi::retrieveUsedSizeInfo()
{
    whenAttached(__func__, [this] { m_accountInfo->retrieveUsedSizeInfo(); });
}

void QVAccountApi::refreshUsedSizeInfo()
{
    whenAttached(__func__, [this] { m_accountInfo->refreshUsedSizeInfo(); });
}

void QVAccountApi::retrieveTaskList()
{
    whenAttached(__func__, [this] { m_taskList->retrieveTaskList(); });
}
