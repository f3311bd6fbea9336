/*
 * Plays the clone service for tests: bus calls read or extend a small state that the test sets and
 * inspects from its own thread. One mutex guards both the running task name and the list of
 * starts. The host registers the object on a worker thread and removes it there, waiting for each
 * step to finish.
 */
#include "FakeCloneService.h"

#include "interfaces/CloneServiceContract.h"

#include <QDBusMessage>
#include <QMetaObject>

// An empty name makes the service idle, because isExecuting and currentCloneInfo both derive their
// answers from this text. After "Nightly" they give true and a map with that name.
void FakeCloneService::setRunning(const QString& taskName)
{
    QMutexLocker lock(&m_mutex);
    m_running = taskName;
}

QList<QVariantMap> FakeCloneService::starts() const
{
    QMutexLocker lock(&m_mutex);
    return m_starts;
}

void FakeCloneService::emitSignal(const QString& name, const QVariantMap& info)
{
    // The signal is built as a raw bus message, so it needs no Qt signal in this class and can be
    // sent from the test's thread.
    QDBusMessage signal = QDBusMessage::createSignal(kCloneServicePath, kCloneServiceInterface, name);
    signal.setArguments({info});
    QDBusConnection::sessionBus().send(signal);
}

bool FakeCloneService::isExecuting()
{
    QMutexLocker lock(&m_mutex);
    return !m_running.isEmpty();
}

QVariantMap FakeCloneService::currentCloneInfo()
{
    QMutexLocker lock(&m_mutex);
    return m_running.isEmpty() ? QVariantMap() : QVariantMap{{kCloneInfoTaskName, m_running}};
}

void FakeCloneService::startCloneWithOptions(const QVariantMap& options)
{
    QMutexLocker lock(&m_mutex);
    m_starts.append(options);
}

FakeCloneServiceHost::FakeCloneServiceHost()
{
    m_context.moveToThread(&m_thread);
    m_thread.start();
    QMetaObject::invokeMethod(
        &m_context,
        [this] {
            m_service = new FakeCloneService;
            QDBusConnection bus = QDBusConnection::sessionBus();
            // The object is registered before the name, so a caller that finds the name also finds
            // the object. If the object cannot be registered, the name is not requested.
            m_started = bus.registerObject(kCloneServicePath, m_service, QDBusConnection::ExportScriptableSlots)
                        && bus.registerService(kCloneServiceName);
        },
        Qt::BlockingQueuedConnection);
}

FakeCloneServiceHost::~FakeCloneServiceHost()
{
    QMetaObject::invokeMethod(
        &m_context,
        [this] {
            QDBusConnection bus = QDBusConnection::sessionBus();
            // Teardown gives up the name first, then the object, and deletes the service on the
            // thread it lives on.
            bus.unregisterService(kCloneServiceName);
            bus.unregisterObject(kCloneServicePath);
            delete m_service;
        },
        Qt::BlockingQueuedConnection);
    m_thread.quit();
    // A QThread must not be destroyed while it runs, so the thread has to end before the members
    // go.
    m_thread.wait();
}
