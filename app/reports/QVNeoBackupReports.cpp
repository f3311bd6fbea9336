/*
 * Checks on a timer whether a backup report is due and turns the chosen report kinds into mails.
 * updateNotificationTimer() starts or stops the timer by the stored state; each tick runs
 * scheduleNotification(), which reads the settings, gathers a PassContext and passes it down to
 * the method for each kind, and these end in sendToRecipients(). Settings are read afresh on each
 * pass, so the object keeps only its dependencies and the timer. The next report time moves on
 * once an option was recognised, whether or not a mail went out.
 */
#include "app/reports/QVNeoBackupReports.h"

#include "app/coordinator/QVSharedNeoData.h"
#include "app/reports/QVReportMailSender.h"
#include "app/reports/QVReportSchedule.h"
#include "core/net/QVClock.h"
#include "core/util/SettingsValues.h"
#include "interfaces/BackupContract.h"
#include "interfaces/SettingsContract.h"
#include "platform/log/Log.h"
#include "platform/settings/SettingsDomain.h"

#include <QSysInfo>
#include <QThread>

using namespace settingsvalues;

namespace {

const QString kSchedulerStateKey = notificationkeys::kSchedulerState;
const QString kEmailsKey = notificationkeys::kEmails;
const QString kOptionsKey = notificationkeys::kOptions;
const QString kSchedulerTypeKey = notificationkeys::kSchedulerType;
const QString kStartTimeKey = notificationkeys::kStartTime;
const QString kNextTimeKey = notificationkeys::kNextTime;
const QString kIntervalKey = notificationkeys::kInterval;
const QString kCompletedOption = notificationkeys::kCompletedOption;
const QString kNoBackupOption = notificationkeys::kNoBackupOption;
const QString kReachedOption = notificationkeys::kReachedOption;

const QString kBackupSettingsKey = backupcontract::kSettingsKey;
const QString kBackuppedPathsKey = backupcontract::kBackuppedPathsKey;
const QString kEmailInfoKey = QStringLiteral("Quarn Email");
const QString kUsernameInfoKey = settingscontract::kUsernameKey;
const QString kAccountSpaceInfoKey = QStringLiteral("Account Space");
const QString kUsedSpaceInfoKey = QStringLiteral("Total Used Space");

const QString kFromEmail = QStringLiteral("notifications@veltranic.com");
const QString kFromName = QStringLiteral("QuarnDrive Notifications");

constexpr double kMillisecondsPerSecond = 1000.0;

// Made afresh for each use: the domain's file follows the environment of the moment.
platform::SettingsDomain domain() { return platform::SettingsDomain(platform::kQuarnDomain); }

// Non-empty text that reads wholly as a decimal whole number.
std::optional<qint64> decimalNumber(const QVariant& value)
{
    const std::optional<QString> text = stringOf(value);
    if (!text || text->isEmpty())
        return std::nullopt;
    bool ok = false;
    // Text such as "12.5", or a number too large for qint64, clears ok and gives no value; "010"
    // reads as 10.
    const qint64 number = text->toLongLong(&ok, 10);
    return ok ? std::optional<qint64>(number) : std::nullopt;
}

quint64 byteCount(const QVariant& value)
{
    // Zero stands for missing and negative figures alike. A zero account size makes
    // usedPercentage() return none, and then no storage mail goes out.
    return isNumber(value) && value.toDouble() > 0 ? value.toULongLong() : 0;
}

} // namespace

// Taken once per pass, so its mails share the same names and folders, and the due check and the
// new next time use the same moment.
struct QVNeoBackupReports::PassContext {
    QDateTime now;
    QStringList recipients;
    QString userName;
    QString computerName;
    QStringList folders;
    QString mailKey;
};

QVNeoBackupReports::QVNeoBackupReports(Dependencies dependencies, QObject* parent)
    : QObject(parent), m_deps(std::move(dependencies))
{
    // Gaps are filled here once, so the other methods use the dependencies without checking them.
    // The data pointer is not owned: what it points to must outlive this object.
    if (!m_deps.clock)
        m_deps.clock = QVClock::system();
    if (!m_deps.data)
        m_deps.data = &QVSharedNeoData::sharedInstance();
    if (!m_deps.sender)
        m_deps.sender = std::make_shared<QVReportMailSender>();
    if (!m_deps.computerName)
        m_deps.computerName = &QVNeoBackupReports::localizedComputerName;
    if (!m_deps.lastBackupWithPath)
        m_deps.lastBackupWithPath = &BackupSet::getLastBackupSetwithPath;
    if (!m_deps.lastBackup)
        m_deps.lastBackup = &BackupSet::getLastBackupSet;
}

QVNeoBackupReports::~QVNeoBackupReports() = default;

QString QVNeoBackupReports::localizedComputerName()
{
    return QSysInfo::machineHostName();
}

void QVNeoBackupReports::updateNotificationTimer()
{
    // The timer belongs to this object's thread; the coordinator may call from a worker.
    if (QThread::currentThread() != thread()) {
        // Queued, so this returns before the timer changes, and the settings are read when the
        // owner's event loop runs the call. If the object is destroyed first, Qt drops the call.
        QMetaObject::invokeMethod(this, &QVNeoBackupReports::applyNotificationTimer, Qt::QueuedConnection);
        return;
    }
    applyNotificationTimer();
}

void QVNeoBackupReports::applyNotificationTimer()
{
    const QVariant settings = domain().value(kNotificationSettingsKey);
    const QVariant state = isMap(settings) ? settings.toMap().value(kSchedulerStateKey) : QVariant();
    // A missing dictionary or state leaves an invalid QVariant here, which counts as off.
    const bool reportsOn = isNumber(state) && state.toBool();
    if (reportsOn && !m_scheduleTimer) {
        m_scheduleTimer = new QTimer(this);
        m_scheduleTimer->setInterval(kTimerIntervalMs);
        connect(m_scheduleTimer, &QTimer::timeout, this, &QVNeoBackupReports::scheduleNotification);
        m_scheduleTimer->start();
    } else if (!reportsOn && m_scheduleTimer) {
        m_scheduleTimer->stop();
        // deleteLater() keeps the timer alive until control is back in the event loop, so this
        // also works from within its own timeout. Clearing the pointer makes isTimerRunning()
        // false and lets a later call create a new timer.
        m_scheduleTimer->deleteLater();
        m_scheduleTimer = nullptr;
    }
}

void QVNeoBackupReports::scheduleNotification()
{
    const QVariant stored = domain().value(kNotificationSettingsKey);
    if (!isMap(stored))
        return;
    QVariantMap settings = stored.toMap();
    const QVariant state = settings.value(kSchedulerStateKey);
    if (isNumber(state) && !state.toBool())
        return;
    const std::optional<QString> type = stringOf(settings.value(kSchedulerTypeKey));
    const std::optional<QString> startTime = stringOf(settings.value(kStartTimeKey));
    const std::optional<QString> nextTime = stringOf(settings.value(kNextTimeKey));
    const std::optional<QString> intervalText = stringOf(settings.value(kIntervalKey));
    if (!type || !startTime || !nextTime || !intervalText) {
        QV_LOG("The report schedule is incomplete; no report pass");
        return;
    }
    // Text that is no whole number becomes 0, which stepSeconds() rejects, so isDue() is false and
    // nothing is sent.
    const qint64 interval = decimalNumber(*intervalText).value_or(0);
    const PassContext pass = passContext(settings);
    // Mails are built only when due, and the time moves only if an option was recognised. It is
    // counted in whole steps from the start time, so missed times are passed over: daily with
    // interval 1, a start on 1 March 09:00 and a pass on 3 March 09:00:30 make two whole steps,
    // one is added, and the next time is 4 March 09:00.
    if (QVReportSchedule::isDue(*nextTime, interval, *type, pass.now) && sendReports(pass, settings.value(kOptionsKey)))
        settings.insert(kNextTimeKey, QVReportSchedule::reportDateAfter(*startTime, interval, *type, pass.now));
    platform::Error error;
    if (!domain().setValue(kNotificationSettingsKey, settings, &error))
        QV_LOG("The report settings could not be written: %s", qPrintable(error.description()));
}

bool QVNeoBackupReports::sendReports(const PassContext& pass, const QVariant& options)
{
    bool reported = false;
    for (const QVariant& option : isList(options) ? options.toList() : QVariantList()) {
        if (isString(option)) {
            if (option.toString().contains(kCompletedOption)) {
                QV_LOG("Sending Notification %s", qUtf8Printable(option.toString()));
                sendCompletedReport(pass);
                // Set even when sendCompletedReport() finds no folders and sends nothing, so the
                // next time moves on anyway.
                reported = true;
            }
        } else if (isMap(option)) {
            // An entry without a day count may still hold a percentage.
            const QVariantMap entry = option.toMap();
            // True means that the entry holds a day count, not that a mail went out; a percentage
            // in the same entry is then not looked at.
            if (sendNoBackupReport(pass, entry.value(kNoBackupOption))) {
                reported = true;
            } else if (decimalNumber(entry.value(kReachedOption))) {
                sendStorageReport(pass, entry.value(kReachedOption));
                reported = true;
            }
        }
    }
    return reported;
}

QVNeoBackupReports::PassContext QVNeoBackupReports::passContext(const QVariantMap& settings) const
{
    const QVariantMap account = m_deps.data->accountInfo();
    PassContext pass;
    // The clock counts in seconds with a fraction: 1.5 becomes 1500 ms.
    pass.now = QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(m_deps.clock->now() * kMillisecondsPerSecond));
    pass.recipients = stringsOf(settings.value(kEmailsKey));
    if (pass.recipients.isEmpty())
        pass.recipients = {account.value(kEmailInfoKey).toString()};
    pass.userName = account.value(kUsernameInfoKey).toString();
    pass.computerName = m_deps.computerName();
    pass.folders = backedUpFolders();
    pass.mailKey = QVReportMailSender::mailService().key;
    return pass;
}

QStringList QVNeoBackupReports::backedUpFolders()
{
    const QVariant paths = domain().subDictionary(kBackupSettingsKey).value(kBackuppedPathsKey);
    // The folders are the keys of the stored map; its values are not used. QVariantMap keeps its
    // keys sorted, so the mails list the folders in that order.
    return isMap(paths) ? paths.toMap().keys() : QStringList();
}

void QVNeoBackupReports::sendCompletedReport(const PassContext& pass)
{
    // Nothing to report on without a backed-up folder.
    if (pass.folders.isEmpty())
        return;
    const QString html = QVBackupStatusReport::completedBackupsHtml(pass.userName, pass.computerName, pass.folders,
                                                                    m_deps.lastBackupWithPath, pass.now);
    sendToRecipients(pass, QVBackupStatusReport::kCompletedSubject, html, true);
}

bool QVNeoBackupReports::sendNoBackupReport(const PassContext& pass, const QVariant& daysValue)
{
    const std::optional<qint64> days = decimalNumber(daysValue);
    if (!days)
        return false;
    QV_LOG("Sending Notification %lld", static_cast<long long>(*days));
    const QString daysText = daysValue.toString();
    // A machine that never backed up is overdue whatever the limit.
    const std::optional<double> since = QVBackupStatusReport::daysSinceLastBackup(m_deps.lastBackup(), pass.now);
    // With a limit of 7, a backup 6.5 days old sends nothing, while one exactly 7 days old does.
    // Both return true, as the entry was handled.
    if (since && *since < static_cast<double>(*days)) {
        QV_LOG("We don't send Notification for nobackup %s", qUtf8Printable(daysText));
        return true;
    }
    sendToRecipients(pass, QVBackupStatusReport::noBackupSubject(daysText),
                     QVBackupStatusReport::noBackupText(pass.userName, pass.computerName, daysText, pass.folders),
                     false);
    return true;
}

void QVNeoBackupReports::sendStorageReport(const PassContext& pass, const QVariant& percentValue)
{
    const qint64 limit = decimalNumber(percentValue).value_or(0);
    QV_LOG("Sending Notification Storage reached %lld", static_cast<long long>(limit));
    const QVariantMap account = m_deps.data->accountInfo();
    const std::optional<qint64> used = QVBackupStatusReport::usedPercentage(
        byteCount(account.value(kUsedSpaceInfoKey)), byteCount(account.value(kAccountSpaceInfoKey)));
    // An unknown account size says nothing about how full the account is.
    if (!used || limit > *used) {
        QV_LOG("We don't send Notification for Storage reached %s", qUtf8Printable(percentValue.toString()));
        return;
    }
    // The mail names the chosen limit, not the actual share: with a limit of 80 and 93 percent
    // used it says 80. A share equal to the limit also sends.
    sendToRecipients(pass, QVBackupStatusReport::storageSubject(limit),
                     QVBackupStatusReport::storageText(pass.userName, pass.computerName, limit), false);
}

void QVNeoBackupReports::sendToRecipients(const PassContext& pass, const QString& subject, const QString& content,
                                          bool html)
{
    // Each recipient gets a separate message with a single address, so recipients do not see one
    // another.
    for (const QString& recipient : pass.recipients) {
        const QVariantMap message = {
            {QStringLiteral("from_email"), kFromEmail},
            {QStringLiteral("from_name"), kFromName},
            {QStringLiteral("subject"), subject},
            {html ? QStringLiteral("html") : QStringLiteral("text"), content},
            {QStringLiteral("to"), QVariantList{QVariantMap{{QStringLiteral("email"), recipient}}}},
        };
        m_deps.sender->sendReportEmail(QVReportMailSender::kSendPath,
                                       {{QStringLiteral("key"), pass.mailKey}, {QStringLiteral("message"), message}});
    }
}
