#pragma once

#include "app/coordinator/QVNeoAppDelegate.h"
#include "app/coordinator/StartupLevelActions.h"

#include <QHash>
#include <QList>
#include <QMutex>
#include <QString>

#include <condition_variable>
#include <mutex>

// Level actions that answer at once, as a good service would, and count
// their calls. Settings make registration fail a number of times, make the
// device unknown, or hold one level's call until release() (to see what
// happens while a level runs).
class FakeStartupActions : public StartupLevelActions {
public:
    QVNeoAppDelegate* machine = nullptr;
    int registrationFailures = 0;
    bool deviceKnown = true;

    int calls(const QString& name) const;
    // Calls of this name are counted but never answered (a lost request).
    void setUnanswered(const QString& name);
    QList<int> welcomedLevels() const;
    QList<CloudStatus> reportedStatuses() const;

    // The named call blocks until release().
    void hold(const QString& name);
    void release();
    // True once a held call is waiting.
    bool isHolding() const;

    void welcomeProcedureForLevel(int level) override;
    void allocMenuBar() override;
    void retrieveClientAccountInfo() override;
    void checkDevicePresence() override;
    void registerAccessAndUpdate() override;
    void scheduleBackupInfoRegistration() override;
    void retrieveUsedSizeInfo() override;
    void retrieveTaskList() override;
    void attachCloneDaemon() override;
    void updateCloudStatus(bool online, CloudStatus status) override;
    void closeServiceConnections() override;
    void watchRestoreApp() override;

private:
    // False when the call is not to be answered.
    bool count(const QString& name);
    void move(int level);

    mutable std::mutex m_mutex;
    std::condition_variable m_released;
    QHash<QString, int> m_calls;
    QList<int> m_welcomed;
    QList<CloudStatus> m_statuses;
    QString m_held;
    QString m_unanswered;
    bool m_holding = false;
};
