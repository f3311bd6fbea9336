/*
 * Passes each remote task on to the shared backup client, to the function given for closing the
 * sync service, or to the backup history. Path changes and the two close calls return nothing, so
 * their outcome is not reported to the caller. The status and version-zero queries return nullopt
 * when no usable answer came.
 */
#include "app/tray/TrayRemoteTaskServices.h"

#include "app/account/QVHistoryLastBackup.h"
#include "interfaces/QBackupXPCClient.h"
#include "platform/log/Log.h"

#include <future>

TrayRemoteTaskServices::TrayRemoteTaskServices(std::shared_ptr<QBackupXPCClient> backup, CloseSync closeSync,
                                               std::chrono::milliseconds statusTimeout)
    : m_backup(std::move(backup))
    , m_closeSync(std::move(closeSync))
    , m_statusTimeout(statusTimeout)
{
}

void TrayRemoteTaskServices::closeBackupClient()
{
    m_backup->close();
}

void TrayRemoteTaskServices::closeSyncClient()
{
    // Calling an empty std::function throws std::bad_function_call, so a program without a sync
    // client only logs here.
    if (m_closeSync)
        m_closeSync();
    else
        QV_LOG("No sync service client in this program; nothing to close");
}

void TrayRemoteTaskServices::setBackupPaths(const QStringList& paths)
{
    m_backup->setBackupPaths(paths);
}

void TrayRemoteTaskServices::setExcludedPaths(const QStringList& paths)
{
    m_backup->setExcludedPaths(paths);
}

void TrayRemoteTaskServices::excludeBackupPath(const QString& path)
{
    m_backup->excludeBackupPath(path);
}

std::optional<QVariantMap> TrayRemoteTaskServices::getBackupStatus()
{
    // The reply comes on a bus worker thread, or never when the call failed:
    // the promise is shared so a late reply after the time limit is harmless.
    auto answer = std::make_shared<std::promise<QVariantMap>>();
    std::future<QVariantMap> status = answer->get_future();
    m_backup->getBackupStatus([answer](const QVariantMap& reply) { answer->set_value(reply); });
    // The local pointer keeps the promise alive during the wait. A callback dropped without being
    // called therefore ends in the time limit and nullopt, not in a broken-promise exception from
    // get().
    if (status.wait_for(m_statusTimeout) != std::future_status::ready)
        return std::nullopt;
    return status.get();
}

std::optional<QVariantList> TrayRemoteTaskServices::startFixVersionZeroProcedure()
{
    const QVariantList list = m_backup->startFixVersionZeroProcedure();
    // An empty list counts as no answer, so the caller cannot tell a failed call from one that
    // found nothing.
    if (list.isEmpty())
        return std::nullopt;
    return list;
}

std::optional<QString> TrayRemoteTaskServices::lastBackupDate()
{
    return lastBackupDateFromHistory();
}
