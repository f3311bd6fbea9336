#pragma once

#include "app/backup/StatusLabel.h"

#include <QWidget>

class QLabel;
class QProgressBar;
class QPushButton;
class QVBackupDNeoController;
struct BackupStatusViewState;

// The intro pane: the cloud backup's state in short, with the first-backup,
// pause and resume controls, and shortcuts to the other panes. It refreshes
// nothing itself: it shows what the application's one status panel last
// saw, and its buttons run that panel's actions.
class QVIntroNeoController : public QWidget {
    Q_OBJECT
public:
    explicit QVIntroNeoController(QVBackupDNeoController* cloudBackupController, QWidget* parent = nullptr);

    void applyState(const BackupStatusViewState& state);

signals:
    // The pane a shortcut chose: "cloud", "local", "clone" or "space".
    void introSelection(const QString& button);

private:
    QPushButton* menuButton(const QString& text, const QString& identifier);

    QVBackupDNeoController* m_cloudBackupController;
    statuslabel::Headline m_headline;
    QLabel* m_introText = nullptr;
    QLabel* m_labelPausedReason = nullptr;
    QLabel* m_textAdvancing = nullptr;
    QLabel* m_textFilesUploadingPercentage = nullptr;
    QProgressBar* m_progressIndicatorCloud = nullptr;
    QPushButton* m_buttonStopCloud = nullptr;
    QPushButton* m_buttonResumeCloud = nullptr;
    QPushButton* m_buttonStartNow = nullptr;
};
