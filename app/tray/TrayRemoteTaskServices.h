#pragma once

#include "app/account/QVRemoteTaskServices.h"

#include <chrono>
#include <functional>
#include <memory>

class QBackupXPCClient;

// The tray application's answer to the server's remote tasks: the shared
// backup service client, the sync service (closed so that it rereads the
// settings a task wrote) and the backup history. Called on the task
// executor's worker thread, never on the UI thread; every wait for a
// service is bounded.
class TrayRemoteTaskServices : public QVRemoteTaskServices {
public:
    // Closes the sync service's process; empty while no sync client is built in.
    using CloseSync = std::function<void()>;

    TrayRemoteTaskServices(std::shared_ptr<QBackupXPCClient> backup, CloseSync closeSync,
                           std::chrono::milliseconds statusTimeout);

    void closeBackupClient() override;
    void closeSyncClient() override;
    void setBackupPaths(const QStringList& paths) override;
    void setExcludedPaths(const QStringList& paths) override;
    void excludeBackupPath(const QString& path) override;
    std::optional<QVariantMap> getBackupStatus() override;
    std::optional<QVariantList> startFixVersionZeroProcedure() override;
    std::optional<QString> lastBackupDate() override;

private:
    std::shared_ptr<QBackupXPCClient> m_backup;
    CloseSync m_closeSync;
    std::chrono::milliseconds m_statusTimeout;
};
