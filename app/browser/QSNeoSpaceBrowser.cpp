#include "app/browser/QSNeoSpaceBrowser.h"

#include "app/browser/QSNeoPerformerBrowserServices.h"
#include "app/browser/QSNeoQuarnSpaceController.h"
#include "app/space/QSNeoOperationPerformer.h"

QSNeoSpaceBrowser::QSNeoSpaceBrowser(QSyncClient& client, QSNeoOperationPerformer& performer,
                                     QSNeoSpaceSharedConfig& config, QObject* parent)
    : QObject(parent),
      m_performer(performer),
      m_config(config),
      m_services(std::make_unique<QSNeoPerformerBrowserServices>(client, performer, config))
{
}

QSNeoSpaceBrowser::~QSNeoSpaceBrowser()
{
    delete m_window.data();
}

QSNeoQuarnSpaceController* QSNeoSpaceBrowser::show()
{
    if (!m_window) {
        m_window = new QSNeoQuarnSpaceController(*m_services, m_config);
        m_window->setAttribute(Qt::WA_DeleteOnClose);
        QSNeoQuarnSpaceController* window = m_window;
        connect(&m_performer, &QSNeoOperationPerformer::operationStarted, window,
                &QSNeoQuarnSpaceController::operationStarted);
        connect(&m_performer, &QSNeoOperationPerformer::operationCompleted, window,
                &QSNeoQuarnSpaceController::applyCompletedOperation);
        connect(&m_performer, &QSNeoOperationPerformer::remoteSnapshotUpdated, window,
                &QSNeoQuarnSpaceController::applyRemoteSnapshotUpdates);
        connect(window, &QSNeoQuarnSpaceController::currentPathChanged, this, &QSNeoSpaceBrowser::currentPathChanged);
        window->loadWindow();
    }
    m_window->show();
    m_window->raise();
    m_window->activateWindow();
    return m_window;
}

QSNeoQuarnSpaceController* QSNeoSpaceBrowser::window() const
{
    return m_window;
}

void QSNeoSpaceBrowser::close()
{
    if (m_window)
        m_window->close();
}
