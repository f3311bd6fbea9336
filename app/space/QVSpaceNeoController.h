#pragma once

#include "app/menu/AccountLinks.h"
#include "app/space/QSNeoItemOperation.h"
#include "app/space/SpaceTransferCounters.h"

#include "platform/bus/DistributedNotificationCenter.h"

#include <QThreadPool>
#include <QTimer>
#include <QVariantMap>
#include <QWidget>

#include <functional>
#include <optional>

class FileManagerListenerWatch;
class QLabel;
class QListView;
class QStackedWidget;
class QStringListModel;
class QSyncClient;
class QVSpaceNeoStatus;
class QVSpaceNeoTextField;

// The Space pane of the main window: how the sync service is doing (how many
// transfers remain of how many, the live table of transfers, a completed view
// when nothing remains) and the local folders it keeps in two-way sync.
//
// It also carries the status heartbeat for the file-manager extension: each
// status poll, from start-up level 6 on, posts "QSyncVaskRUverRefresh" with
// the sync-folder table and the status just read. It polls once a second,
// but only while the pane is on screen or an extension listens
// (FileManagerListenerWatch), so an idle application asks nothing. The
// status call runs on a worker thread, one pass at a time, and waits at most
// the client's call limit; a service that does not answer shows as such.
//
// Transfers are learnt from the service's notifications of submitted,
// started and completed operations; a service that stops or goes away
// resets the pane. Use from the main thread.
class QVSpaceNeoController : public QWidget {
    Q_OBJECT
public:
    static constexpr int kRefreshIntervalMs = 1000;
    static constexpr int kFileManagerRefreshLevel = 6;

    enum class State { Fresh, Active, Completed };

    struct Dependencies {
        QSyncClient* client = nullptr;
        // The coordinator's start-up level.
        std::function<int()> startOperationLevel;
        // Posts the heartbeat's user information; default: the distributed notification centre.
        std::function<void(const QVariantMap& userInfo)> postRefresh;
        // Follows the extensions' bus names; none: the session bus's.
        FileManagerListenerWatch* listeners = nullptr;
        // Observes the sync service's notifications (off in tests that call the handlers).
        bool observeNotifications = true;
    };

    explicit QVSpaceNeoController(Dependencies dependencies, QWidget* parent = nullptr);
    ~QVSpaceNeoController() override;

    // The status line for a status reply (none: the service did not answer)
    // while transfers remain or not: a service that says all is in sync
    // while it still sends files is syncing.
    static QString statusText(const std::optional<QVariantMap>& status, bool transfersRemain = false);

    // One pass of the poll: asks the status on a worker unless a pass runs
    // or the level is below 6. Emits statusApplied or statusMissing after.
    void refreshInterfaceLoop();
    void refreshInterfaceWithStatus(const QVariantMap& status);
    bool isPolling() const { return m_poll.isActive(); }

    // The service's notifications.
    void didSubmittedOperations(const QVariantMap& userInfo);
    void didStartOperation(const QVariantMap& userInfo);
    void didCompletedOperation(const QVariantMap& userInfo);
    void onSyncVaskDConnectionDies();

    State state() const { return m_state; }
    const SpaceTransferCounters& counters() const { return m_counters; }
    QString countingText() const;
    QStringList shownSyncFolders() const;
    bool syncFoldersShown() const;
    QString shownStatusText() const;
    QVSpaceNeoStatus* liveTable() const { return m_liveTable; }

signals:
    void statusApplied(const QVariantMap& status);
    void statusMissing();
    // The counting text changed ("2 of 3", or empty once nothing remains).
    void countingChanged(const QString& text);
    void linkActionRequested(LinkAction action);

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void buildLayout();
    void observe();
    void updatePolling();
    void passFinished(const std::optional<QVariantMap>& status);
    void showStatus(const std::optional<QVariantMap>& status);
    void postSyncRefresh(const QVariantMap& syncPaths, const QVariantMap& status);
    void showSyncFolders(const QVariantMap& syncPaths);
    void operationDidStart(const QSNeoItemOperation& operation, quint64 token);
    void updateCounting();
    void setState(State state);
    // Whether an upload's local item is listed (a file, or unreadable; not a folder or a broken link).
    static bool shouldListUpload(const QString& localPath);

    Dependencies m_deps;
    SpaceTransferCounters m_counters;
    State m_state = State::Fresh;
    // The status last read (none: the service did not answer).
    std::optional<QVariantMap> m_lastStatus = QVariantMap();
    QTimer m_poll;
    bool m_passRunning = false;
    bool m_listening = false;
    QThreadPool m_worker;
    // Downloads whose listing is being decided (path -> token), so a
    // completion that comes first keeps the row from appearing late.
    QHash<QString, quint64> m_deciding;
    quint64 m_nextToken = 0;

    QLabel* m_imageStatus = nullptr;
    QLabel* m_textFieldStatus = nullptr;
    QLabel* m_textFieldCounting = nullptr;
    QStackedWidget* m_mainArea = nullptr;
    QWidget* m_freshView = nullptr;
    QVSpaceNeoStatus* m_liveTable = nullptr;
    QWidget* m_spaceSyncCompletedView = nullptr;
    QLabel* m_textPathLabel = nullptr;
    QListView* m_tableViewsyncPaths = nullptr;
    QStringListModel* m_syncPaths = nullptr;
    QVSpaceNeoTextField* m_textFieldUploading = nullptr;
    QVSpaceNeoTextField* m_textFieldDownloading = nullptr;
    std::vector<platform::DistributedNotificationCenter::ObserverToken> m_observers;
};
