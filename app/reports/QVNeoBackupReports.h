#pragma once

#include "app/reports/NotificationSettingsKeys.h"
#include "app/reports/QVBackupStatusReport.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QVariantMap>

#include <functional>
#include <memory>

class QVClock;
class QVReportMailSender;
class QVSharedNeoData;

// The e-mailed backup status reports: a 60-second timer whose pass reads the
// report settings ("NotificationSettings", written by the preferences), and
// when the next report time has come, queues one mail per recipient for each
// report kind the user chose, moves the next time past now and writes the
// settings back.
//
// Lives on the thread that created it (the main thread); the timer and the
// passes run there. updateNotificationTimer() may be called from any thread.
// A pass reads the settings and the history and builds the mails; the mails
// go out on the sender's worker thread.
class QVNeoBackupReports : public QObject {
    Q_OBJECT

public:
    static inline const QString kNotificationSettingsKey = notificationkeys::kSettingsKey;
    static constexpr int kTimerIntervalMs = 60'000;

    struct Dependencies {
        // Where "now" comes from; the system clock when none.
        std::shared_ptr<QVClock> clock;
        // Account e-mail, user name and the space figures.
        QVSharedNeoData* data = nullptr;
        // The sender; a new one of the reports' own when none.
        std::shared_ptr<QVReportMailSender> sender;
        std::function<QString()> computerName;
        // The backup history; the shared store when none.
        QVBackupStatusReport::LastBackupWithPath lastBackupWithPath;
        std::function<BackupSetRef()> lastBackup;
    };

    explicit QVNeoBackupReports(Dependencies dependencies, QObject* parent = nullptr);
    ~QVNeoBackupReports() override;

    // Runs the timer while reports are on and stops it otherwise; calling it
    // again changes nothing.
    void updateNotificationTimer();
    // One report pass (the timer's action).
    void scheduleNotification();

    bool isTimerRunning() const { return m_scheduleTimer != nullptr; }
    QVReportMailSender& sender() { return *m_deps.sender; }

    static QString localizedComputerName();

private:
    // What one pass needs besides the settings.
    struct PassContext;

    void applyNotificationTimer();
    PassContext passContext(const QVariantMap& settings) const;
    // Runs every kind the options choose; true when at least one ran.
    bool sendReports(const PassContext& pass, const QVariant& options);
    void sendCompletedReport(const PassContext& pass);
    // False when the entry holds no day count.
    bool sendNoBackupReport(const PassContext& pass, const QVariant& daysValue);
    void sendStorageReport(const PassContext& pass, const QVariant& percentValue);
    void sendToRecipients(const PassContext& pass, const QString& subject, const QString& content, bool html);
    static QStringList backedUpFolders();

    Dependencies m_deps;
    QTimer* m_scheduleTimer = nullptr;
};
