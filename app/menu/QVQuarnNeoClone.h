#pragma once

#include <QVariantMap>
#include <QWidget>

#include <optional>

class QGroupBox;
class QLabel;
class QProgressBar;
class QPushButton;

// The clone pane: whether the clone scheduler is on, and the way to the
// separate disk-clone tool. The clone work belongs to that tool and its
// service; this pane listens to their announcements and shows a clone that
// stopped. While the tool is not installed the pane says so instead of
// offering to open it.
class QVQuarnNeoClone : public QWidget {
    Q_OBJECT
public:
    static inline const QString kQuarnCloneSchedulerOn = QStringLiteral("Clone Scheduler is ON");
    static inline const QString kQuarnCloneSchedulerOff = QStringLiteral("Clone Scheduler is OFF");
    static inline const QString kScheduleConfigFileName = QStringLiteral("vaskScheduleConfig.plist");
    static inline const QString kCloneApplicationName = QStringLiteral("quarndrive-clone");

    // `cloneApplication`: the clone tool's program, empty when it is not installed.
    explicit QVQuarnNeoClone(const QString& cloneApplication, QWidget* parent = nullptr);

    // The scheduler text for the schedule settings (none when the file is missing).
    static QString schedulerStatusText(const std::optional<QVariantMap>& scheduleConfig);
    // Reads the schedule settings file from the application's folder and shows the state.
    void showSchedulerStatus(const QString& applicationSupportPath);
    // Where the clone tool is installed: beside this program, else on the PATH.
    static QString findCloneApplication();

    // Resets the start and update buttons (from any thread).
    void attachCloneDaemon();
    void showCloneStopped();

    QString schedulerText() const;
    QString firstLine() const;
    QString secondLine() const;
    bool isExecuting() const;
    QPushButton* startButton() const { return m_buttonStart; }
    QPushButton* openButton() const { return m_buttonOpen; }

signals:
    // The user asked to open the clone tool (the application closes its window first).
    void openCloneRequested(const QString& program);

public slots:
    void backAction();
    void stopClone();

private:
    QLabel* m_textSchedulerStatus = nullptr;
    QGroupBox* m_boxExecuting = nullptr;
    QLabel* m_textFirstLine = nullptr;
    QLabel* m_textSecondLine = nullptr;
    QProgressBar* m_progressIndicator = nullptr;
    QPushButton* m_buttonBack = nullptr;
    QPushButton* m_buttonStop = nullptr;
    QGroupBox* m_boxChoise = nullptr;
    QPushButton* m_buttonStart = nullptr;
    QPushButton* m_buttonUpdate = nullptr;
    QGroupBox* m_boxOpenApp = nullptr;
    QLabel* m_textInstallState = nullptr;
    QPushButton* m_buttonOpen = nullptr;
    QString m_cloneApplication;
};
