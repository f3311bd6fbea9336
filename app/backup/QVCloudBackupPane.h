#pragma once

#include "app/backup/QVBackupDNeoController.h"

#include <QWidget>

class QTabWidget;
class QVBackupHistoryViewController;

// The main window's cloud backup pane: the status panel and, on a second
// tab, the backup history, read again whenever the tab is shown, a backup
// pass has completed, or the panel refreshes while the history is in view.
class QVCloudBackupPane : public QWidget {
    Q_OBJECT
public:
    explicit QVCloudBackupPane(QVBackupDNeoController* panel, QWidget* parent = nullptr);

    // The status panel's look-ups in the history store.
    static QVBackupDNeoController::Context withHistoryStore(QVBackupDNeoController::Context context);

    QVBackupHistoryViewController* history() const { return m_history; }
    QTabWidget* tabs() const { return m_tabs; }

private:
    QTabWidget* m_tabs = nullptr;
    QVBackupHistoryViewController* m_history = nullptr;
    BackupStatusView m_lastView = BackupStatusView::NotReady;
};
