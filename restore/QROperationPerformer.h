#pragma once

#include "core/sync/QVSyncOperation.h"

#include <QIcon>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QThreadPool>
#include <QVariantList>
#include <QVariantMap>

#include <optional>

class QNeoRestoreClient;

// What the restore application does when the service reports on its work.
// Called on the UI thread; the operation is valid for the call only.
class QROperationPerformerDelegate {
public:
    virtual ~QROperationPerformerDelegate() = default;
    virtual void operationDidStart(QVSyncOperation& operation) = 0;
    virtual void operationDidComplete(QVSyncOperation& operation) = 0;
    virtual void applyRemoteSnapshotUpdates(const QVariantList& updates) = 0;
};

// The restore application's link between the restore service's reports and
// its windows, and the one place that hands file requests to the service.
//
// Reports: the service's three notifications are turned back into operations
// (an item inside a package is reported as the package) and handed to the
// delegate on the UI thread. Requests: sent one after the other, in the order
// asked, from a worker thread of their own, so the window never waits for the
// bus; a delete of "" or "/" is refused here whoever asks for it.
class QROperationPerformer : public QObject {
    Q_OBJECT
public:
    // The statuses of a service that is not ready to restore yet.
    static const QStringList kNotReadyStatuses;

    explicit QROperationPerformer(QNeoRestoreClient& client, QObject* parent = nullptr);
    ~QROperationPerformer() override;

    void setDelegate(QROperationPerformerDelegate* delegate) { m_delegate = delegate; }
    // Listens to the service's notifications on the session bus until destroyed.
    void observeService();

    // False without an answer or while the service starts up.
    static bool isServiceReady(const std::optional<QVariantMap>& status);
    // Makes the service's cache folder and the thumbnail folder, private to the user.
    static void prepareFolders(const std::optional<QString>& cacheDir, const QString& thumbnailsBasePath);

    void unmarkDeletedFile(const QString& path, const QString& original);
    void downloadFile(const QString& path, const QString& directory);
    void restoreVersion(const QString& versionPath, const QString& directory, const QString& originalFileName);
    // False, and nothing sent, for "" or "/".
    bool deleteFileAndAllVersion(const QString& path);
    // Ends the service's process, and every restore and delete it holds with
    // it; the next request starts it again.
    void stopAll();
    // Returns once every request asked so far has been handed to the bus.
    void waitForRequests();

    // The service's notifications, by their user information.
    void didStartOperation(const QVariantMap& userInfo);
    void didCompletedOperation(const QVariantMap& userInfo);
    void remoteSnapshotChanged(const QVariantMap& userInfo);

    // The operation an operation dictionary describes; nothing when it is none.
    static QVSyncOperation::Ptr operationFromDictionary(const QVariant& dictionary);
    // The package the path lies in: the path up to the first component that
    // is a package; nothing when it lies in none.
    static std::optional<QString> packagePath(const QString& path);
    // The icon of the item: a folder's or its file type's. `attributes` are the
    // snapshot's, used when the item is not on this computer.
    static QIcon iconForFile(const QString& path, const QVariantMap& attributes);

private:
    using Handler = void (QROperationPerformerDelegate::*)(QVSyncOperation&);
    void passOn(const QVariantMap& userInfo, Handler handler);
    void send(std::function<void(QNeoRestoreClient&)> request);

    QNeoRestoreClient& m_client;
    QROperationPerformerDelegate* m_delegate = nullptr;
    QThreadPool m_requests;
    QList<quint64> m_observers;
};
