#pragma once

#include "app/menu/BackupControl.h"

#include <QObject>

#include <memory>

class QBackupXPCClient;

// BackupControl over the backup service's bus interface. Calls that wait for
// an answer (isPaused) run on the global thread pool; the status request is
// asynchronous on the bus already and is given up after the time limit.
class BusBackupControl : public QObject, public BackupControl {
    Q_OBJECT
public:
    static constexpr int kCallTimeoutMs = 3000;

    // `client` is shared with the rest of the application and must outlive this object.
    explicit BusBackupControl(std::shared_ptr<QBackupXPCClient> client, QObject* parent = nullptr);

    void pauseIfRunning() override;
    void resumeIfPaused() override;
    void requestMenuBarStatus(StatusHandler done) override;

private:
    std::shared_ptr<QBackupXPCClient> m_client;
};
