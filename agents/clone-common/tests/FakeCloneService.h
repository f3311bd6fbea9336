#pragma once

#include <QDBusConnection>
#include <QMutex>
#include <QObject>
#include <QThread>
#include <QVariantMap>

// A stand-in of the clone service on the test's bus, under the service's own
// name, path and interface: it answers isExecuting and currentCloneInfo from
// what the test set, records the starts it was sent, and emits the service's
// signals on request. It serves from a thread of its own, so a test may block
// in a call to it.
class FakeCloneService : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "com.veltranic.mirrorhost")
public:
    void setRunning(const QString& taskName);
    QList<QVariantMap> starts() const;
    // Emits one of the service's signals with the map.
    void emitSignal(const QString& name, const QVariantMap& info);

public slots:
    Q_SCRIPTABLE bool isExecuting();
    Q_SCRIPTABLE QVariantMap currentCloneInfo();
    Q_SCRIPTABLE Q_NOREPLY void startCloneWithOptions(const QVariantMap& options);

private:
    mutable QMutex m_mutex;
    QString m_running;
    QList<QVariantMap> m_starts;
};

// Serves a FakeCloneService until destroyed.
class FakeCloneServiceHost {
public:
    FakeCloneServiceHost();
    ~FakeCloneServiceHost();

    bool started() const { return m_started; }
    FakeCloneService& service() { return *m_service; }

private:
    QThread m_thread;
    QObject m_context; // lives on m_thread
    FakeCloneService* m_service = nullptr;
    bool m_started = false;
};
