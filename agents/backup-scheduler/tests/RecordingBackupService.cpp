/*
 * Bus calls set or clear a paused flag and append their own name to a list, which the test reads
 * from its thread under a mutex. The host creates the service and its bus registration on the
 * worker thread and destroys them there as well. Both steps block the caller until the worker has
 * finished them.
 */
#include "RecordingBackupService.h"

#include <QMetaObject>

QStringList RecordingBackupService::calls() const
{
    QMutexLocker lock(&m_mutex);
    return m_calls;
}

void RecordingBackupService::pauseByScheduler()
{
    m_paused = true;
    record(QStringLiteral("pauseByScheduler"));
}

void RecordingBackupService::resumeByScheduler()
{
    m_paused = false;
    record(QStringLiteral("resumeByScheduler"));
}

bool RecordingBackupService::isPaused() { return m_paused; }

void RecordingBackupService::record(const QString& call)
{
    QMutexLocker lock(&m_mutex);
    m_calls.append(call);
}

RecordingBackupServiceHost::RecordingBackupServiceHost(const QString& serviceName)
{
    m_context.moveToThread(&m_thread);
    m_thread.start();
    // The blocking call means m_service and m_started are set before the constructor returns.
    QMetaObject::invokeMethod(
        &m_context,
        [this, serviceName] {
            m_service = std::make_unique<RecordingBackupService>();
            m_bus = std::make_unique<platform::BusService>(serviceName, m_service.get());
            m_started = m_bus->start().isNull();
        },
        Qt::BlockingQueuedConnection);
}

RecordingBackupServiceHost::~RecordingBackupServiceHost()
{
    QMetaObject::invokeMethod(
        &m_context,
        [this] {
            // The bus object was given a raw pointer to the service, so it goes first.
            m_bus.reset();
            m_service.reset();
        },
        Qt::BlockingQueuedConnection);
    m_thread.quit();
    m_thread.wait();
}
