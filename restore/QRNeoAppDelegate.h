#pragma once

#include "platform/settings/SettingsDomain.h"
#include "restore/QRBackupSharedConfig.h"
#include "restore/QRMainWindow.h"
#include "restore/QRNeoRestoreController.h"
#include "restore/QROperationPerformer.h"
#include "restore/RestoreRequests.h"

#include <QDateTime>
#include <QDBusServiceWatcher>
#include <QFutureWatcher>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class DirSnapshot;
class QMenu;
class QNeoRestoreClient;
class QRNeoDeleteController;
class QRNeoMultipleDeleteController;

// Starts the restore application and drives its main window: connects to
// the restore service and loads the backup's snapshot on a worker thread
// (the window shows its loading state meanwhile and stays usable), then
// fills the views, the view switch and the menus from the settings.
//
// Restores: the selection goes to the destination sheet and, once the user
// confirmed the folder, one request per item to the service (through the
// operation performer); a status poll every second shows the progress, and
// Stop ends the service's work. Deletes need an explicit selection and a
// confirmation that names what goes. The service's reports keep the shared
// snapshot and the views in step. It tells "QuarnBackupResume" when the last
// window closes, so the backup the tray paused while restoring goes on.
//
// Lives on the UI thread; every wait for the service runs on a worker.
class QRNeoAppDelegate : public QObject, public QROperationPerformerDelegate {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds kStatusPollInterval{1000};

    // What the delegate asks of the user or the desktop; tests give their own.
    struct Prompts {
        // Asked when the window closes while the service still works for the user; true quits.
        std::function<bool(QWidget* window)> askToQuit;
        // Told that the service vanished or is not ready; the window stays usable.
        std::function<void(QWidget* window)> serviceNotReady;
    };
    static Prompts desktopPrompts();

    // `config` is called once, on the worker thread: making the
    // configuration asks the service for its cache folder.
    QRNeoAppDelegate(QNeoRestoreClient& client, std::function<QRBackupSharedConfig&()> config,
                     Prompts prompts = desktopPrompts(), QObject* parent = nullptr);
    ~QRNeoAppDelegate() override;

    QRMainWindow& window() { return m_window; }
    QROperationPerformer& performer() { return m_performer; }
    void start();
    // Brings the window to the front (a second start of the program asks for it).
    void raiseWindow();

    // The title and the status line.
    void showStatusText(const QString& text);
    std::optional<QString> currentPath() const { return m_currentPath; }
    int currentViewIndex() const { return m_currentViewIndex; }
    std::shared_ptr<DirSnapshot> currentSnapshot() const { return m_snapshot; }
    // The paths selected in the visible content view.
    QStringList selectedPaths() const;
    // The menu of the items at the paths (the selection of the view that asks): restore, versions, delete.
    QMenu* menuForItem(const QStringList& paths);
    // The service works for the user: operations it started have not completed.
    bool isBusy() const;
    bool hasOperationsInProgress() const { return !m_operationsInProgress.empty(); }
    // The destination sheet while it is open.
    QRNeoRestoreController* restoreController() const { return m_restoreController; }
    QRNeoDeleteController* deleteController() const { return m_deleteController; }
    QRNeoMultipleDeleteController* multipleDeleteController() const { return m_multipleDeleteController; }

    // QROperationPerformerDelegate
    void operationDidStart(QVSyncOperation& operation) override;
    void operationDidComplete(QVSyncOperation& operation) override;
    void applyRemoteSnapshotUpdates(const QVariantList& updates) override;

signals:
    // The window shows the snapshot, or that the service did not answer.
    void ready(bool connected);
    // The requests of a confirmed restore were handed to the performer.
    void restoreRequested(int requests);
    // The versions list shows the versions of a file.
    void versionsShown();
    // The status poll's answer was shown.
    void statusShown();

public slots:
    void switchView(int index);
    void rootPathChanged(const QString& path);
    void showMenuForItem(const QStringList& paths, const QPoint& globalPosition);
    void restoreAction();
    void restoreStopAction();
    void actionDelete();
    void showVersionsForFile();
    void hideVersionsForFile();
    void pollStatus();

private:
    struct StartResult {
        bool connected = false;
        bool ready = false;
        std::shared_ptr<DirSnapshot> snapshot;
        QRBackupSharedConfig* config = nullptr;
    };
    // An operation the service started and has not completed.
    struct OperationRecord {
        qint32 type = 0;
        QString path;
    };

    void buildWindow(const StartResult& result);
    void connectControls();
    void connectViews();
    void saveViewOptions();
    void saveIconSize(qint64 QRBackupSharedConfig::Settings::*setting, int size);
    void applyHiddenFiles(bool show);
    void loadCurrentPathInView(int index);
    void lastWindowClosed();
    bool mayClose();
    void serviceVanished(bool vanished);
    // The service's process ended: what it was doing for the user ended with it.
    void serviceEnded();

    void confirmRestore(int result, const QStringList& selection, const QString& versionsFile,
                        const std::vector<restorerequests::SelectedVersion>& versions);
    void sendRequests(const std::vector<restorerequests::Request>& requests);
    void showStatus(const std::optional<QVariantMap>& status);

    bool isFolder(const QString& path) const;
    void removeFromViews(const QString& path);
    void moveInViews(const QString& oldPath, const QString& newPath);
    void reloadFolder(const QString& folder);
    // The shown folder left the backup: the window shows the backup's root.
    void followCurrentFolder();
    void applyCompletedChange(const QVSyncOperation& operation);
    void checkFailedDelete(const QString& path);
    void showCompletionText(const QVSyncOperation& operation);
    void updateRunning();

    QNeoRestoreClient& m_client;
    std::function<QRBackupSharedConfig&()> m_makeConfig;
    Prompts m_prompts;
    QRBackupSharedConfig* m_config = nullptr;
    platform::SettingsDomain m_mainDomain{platform::kQuarnDomain};
    QRMainWindow m_window;
    QROperationPerformer m_performer;
    QFutureWatcher<StartResult> m_start;
    QFutureWatcher<std::optional<QVariantMap>> m_statusFetch;
    QTimer m_statusPoll;
    std::shared_ptr<DirSnapshot> m_snapshot;
    std::optional<QString> m_currentPath;
    int m_currentViewIndex = QRMainWindow::IconsView;
    bool m_currentSnapShown = false;
    QDateTime m_date;
    QString m_destinationPath;
    std::vector<OperationRecord> m_operationsInProgress;
    bool m_canQuit = false;
    bool m_serviceVanished = false;
    bool m_stopping = false;
    QDBusServiceWatcher m_serviceWatcher;
    QPointer<QRNeoRestoreController> m_restoreController;
    QRNeoDeleteController* m_deleteController = nullptr;
    QRNeoMultipleDeleteController* m_multipleDeleteController = nullptr;
};
