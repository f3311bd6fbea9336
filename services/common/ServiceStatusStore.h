#pragma once

#include <QMutex>
#include <QString>
#include <QVariantMap>

// What the status stores of the services share: the current status key and
// the status that a pause saved, behind the one lock that also covers what
// each store keeps beside them. Each store publishes the parts its service
// offers; all functions may be called from any thread.
//
// While a store holds reports (its service is paused), an engine's status
// report lands in the saved status, so a resume shows the latest one.
class ServiceStatusStore {
public:
    virtual ~ServiceStatusStore() = default;

    QString status() const;

protected:
    // Keys of the scanning information the engines write.
    static inline const QString kWorkingPathKey = QStringLiteral("working_path");
    static inline const QString kScannedKey = QStringLiteral("scanned");

    // Start-up's own writes: straight to the status, whether paused or not.
    void setStatus(const QString& status);
    // An engine's status report.
    void reportStatus(const QString& status);
    QString statusBeforePause() const;
    // {"status"} alone.
    QVariantMap menuBarReply() const;

    // Whether an engine's report waits for the resume; called under the lock.
    virtual bool holdsReportsLocked() const = 0;

    mutable QMutex m_mutex;
    QString m_status;
    QString m_statusBeforePause;
};
