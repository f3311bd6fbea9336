#pragma once

#include <QObject>
#include <QPointer>

#include <memory>

class QSNeoOperationPerformer;
class QSNeoPerformerBrowserServices;
class QSNeoQuarnSpaceController;
class QSNeoSpaceSharedConfig;
class QSyncClient;

// The file-space browser as the tray application holds it: at most one
// window, made when first shown and let go when the user closes it; its
// services on the file-space client and performer; the performer's
// announcements of the sync service's operations and of the server's changes
// passed to the window while it is open.
class QSNeoSpaceBrowser : public QObject {
    Q_OBJECT
public:
    QSNeoSpaceBrowser(QSyncClient& client, QSNeoOperationPerformer& performer, QSNeoSpaceSharedConfig& config,
                      QObject* parent = nullptr);
    ~QSNeoSpaceBrowser() override;

    // Shows the window, making it first when there is none; brings it forward otherwise.
    QSNeoQuarnSpaceController* show();
    QSNeoQuarnSpaceController* window() const;
    // Closes the window, if open (a sign-out).
    void close();

signals:
    // The window the user has open shows another folder.
    void currentPathChanged(const QString& path);

private:
    QSNeoOperationPerformer& m_performer;
    QSNeoSpaceSharedConfig& m_config;
    std::unique_ptr<QSNeoPerformerBrowserServices> m_services;
    QPointer<QSNeoQuarnSpaceController> m_window;
};
