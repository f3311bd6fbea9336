#pragma once

#include "app/backup/BackupStatusViewState.h"
#include "app/backup/StatusLabel.h"

#include "platform/bus/DistributedNotificationCenter.h"

#include <QTimer>
#include <QWidget>

#include <functional>
#include <vector>

class QLabel;
class QListView;
class QProgressBar;
class QPushButton;
class QNeoBackupDClient;
class QVBackupNeoStatus;
class QVNeoFileSizeFormatter;

// The cloud backup status panel: what the backup service is doing, with a
// progress bar and the files in flight while it uploads, and pause and
// resume. While the main window is open it asks the service for its status
// once a second (the next request 1 s after the previous answer or time
// limit); while the window is closed it asks nothing. The intro page shows
// the same state through stateChanged().
class QVBackupDNeoController : public QWidget {
    Q_OBJECT
public:
    static constexpr int kRefreshIntervalMs = 1000;

    struct Context {
        std::function<int()> level;
        std::function<int()> cloudReachability;
        std::function<bool()> spaceLimit;
        // The newest recorded session and whether a backup set has one.
        std::function<std::pair<QString, QDateTime>()> lastCompleted;
        std::function<bool(const QString& path)> hasHistoryFor;
        // The stored backup selection holds no folder.
        std::function<bool()> nothingSelected;
    };

    QVBackupDNeoController(QNeoBackupDClient* client, Context context, QWidget* parent = nullptr);
    ~QVBackupDNeoController() override;

    // True while the main window is open: the refresh loop runs.
    void setPauseRefreshInterfaceWithPauseRefreshInterface(bool open);
    bool refreshing() const { return m_pauseRefreshInterface; }

    void actionPause();
    void actionResume();
    void schedulerNotificationsWithNotification(const QString& name);

    // One status dictionary or the start-up level onto the views (main thread).
    void refreshInterface(const QVariantMap& status);
    void showStartupLevel(int level);

    const BackupStatusViewState& viewState() const { return m_state; }
    QVBackupNeoStatus* uploads() const { return m_uploads; }

signals:
    void stateChanged(const BackupStatusViewState& state);
    // The first-backup control: the welcome window's backup selection.
    void startWelcomeProcedure();

private:
    void buildViews();
    void updateStatus();
    void applyState(const BackupStatusViewState& state);
    void applyUploads(const BackupStatusViewState& state);
    BackupStatusContext statusContext(bool completed) const;

    QNeoBackupDClient* m_client;
    Context m_context;
    bool m_pauseRefreshInterface = false;
    bool m_passInFlight = false;
    QString m_snapshotTotal;
    BackupStatusViewState m_state;
    QTimer m_refresh;
    QVBackupNeoStatus* m_uploads = nullptr;
    std::vector<platform::DistributedNotificationCenter::ObserverToken> m_observers;

    statuslabel::Headline m_headline;
    QLabel* m_textSecondLine = nullptr;
    QLabel* m_detail = nullptr;
    QLabel* m_secondDetail = nullptr;
    QLabel* m_pausedReason = nullptr;
    QLabel* m_textBackupSize = nullptr;
    QLabel* m_textAdvancing = nullptr;
    QLabel* m_textUploadingPath = nullptr;
    QLabel* m_textFilesUploadingPercentage = nullptr;
    QLabel* m_textLastCompletedBackup = nullptr;
    QLabel* m_textLastCompletedbackupDate = nullptr;
    QProgressBar* m_indicatorAdvancing = nullptr;
    QListView* m_uploadView = nullptr;
    QPushButton* m_buttonPause = nullptr;
    QPushButton* m_buttonResume = nullptr;
    QPushButton* m_buttonFirstBackup = nullptr;
};
