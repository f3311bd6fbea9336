#pragma once

#include "platform/bus/BusService.h"

#include <QMutex>
#include <QObject>
#include <QStringList>
#include <QThread>

#include <memory>

// A stand-in of the backup service on the test's bus: it records the
// scheduler's calls in order and answers the question that confirms them.
// It serves from a thread of its own, so the test's thread may block in a
// call to it.
class RecordingBackupService : public QObject {
    Q_OBJECT
public:
    RecordingBackupService() = default;

    QStringList calls() const;

public slots:
    Q_SCRIPTABLE void pauseByScheduler();
    Q_SCRIPTABLE void resumeByScheduler();
    Q_SCRIPTABLE bool isPaused();

private:
    void record(const QString& call);

    mutable QMutex m_mutex;
    QStringList m_calls;
    bool m_paused = false;
};

// Runs a RecordingBackupService under `serviceName` until destroyed.
class RecordingBackupServiceHost {
public:
    explicit RecordingBackupServiceHost(const QString& serviceName);
    ~RecordingBackupServiceHost();

    bool started() const { return m_started; }
    QStringList calls() const { return m_service->calls(); }

private:
    QThread m_thread;
    QObject m_context; // lives on m_thread: what runs there is sent through it
    std::unique_ptr<RecordingBackupService> m_service;
    std::unique_ptr<platform::BusService> m_bus;
    bool m_started = false;
};
