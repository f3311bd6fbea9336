#include "app/menu/BusBackupControl.h"

#include "interfaces/QBackupXPCClient.h"
#include "platform/log/Log.h"

#include <QCoreApplication>
#include <QPointer>
#include <QThreadPool>
#include <QTimer>

#include <atomic>

BusBackupControl::BusBackupControl(std::shared_ptr<QBackupXPCClient> client, QObject* parent)
    : QObject(parent), m_client(std::move(client))
{
}

void BusBackupControl::pauseIfRunning()
{
    QThreadPool::globalInstance()->start([client = m_client] {
        if (client->isPaused())
            return;
        QV_LOG("QBackupDClient is calling pause");
        client->pause();
    });
}

void BusBackupControl::resumeIfPaused()
{
    QThreadPool::globalInstance()->start([client = m_client] {
        if (!client->isPaused())
            return;
        QV_LOG("QBackupDClient is calling resume");
        client->resumeBackup();
    });
}

void BusBackupControl::requestMenuBarStatus(StatusHandler done)
{
    // The first of the answer and the time limit decides; the other is dropped.
    auto decided = std::make_shared<std::atomic_bool>(false);
    QPointer<BusBackupControl> self(this);
    auto finish = [decided, self, done](const std::optional<QVariantMap>& status) {
        if (decided->exchange(true))
            return;
        // Handed to the application object, which outlives this one; whether
        // this object still exists is checked on the main thread only.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [self, done, status] { if (self) done(status); }, Qt::QueuedConnection);
    };
    QTimer::singleShot(kCallTimeoutMs, this, [finish] { finish(std::nullopt); });
    m_client->getBackupStatusforMenuBar([finish](const QVariantMap& status) { finish(status); });
}
