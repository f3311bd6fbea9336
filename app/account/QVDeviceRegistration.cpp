/*
 * Tells the account service about this device and moves the start-up machine by the answers. The
 * presence check picks the registration or the welcome level, and repeats with growing pauses
 * while the exchange fails. Registering the access then sets the used-size level or the failed
 * one. The backup information is sent on its own, at once and then at a fixed interval. The
 * requests are synchronous and block the calling thread, and the repetitions run through the
 * shared delayed calls.
 */
#include "app/account/QVDeviceRegistration.h"

#include "app/account/QVAccountApiManagers.h"
#include "app/account/AccountRequests.h"
#include "app/account/QVAccountSettings.h"
#include "app/account/QVDelayedCalls.h"
#include "app/coordinator/QVNeoAppDelegate.h"

#include "core/util/SettingsValues.h"
#include "platform/log/Log.h"

#include <QFile>
#include <QSysInfo>

using namespace settingsvalues;

namespace {

constexpr quint64 kStatusOK = 200;
// Sent when there are no backup settings at all, which keeps that case apart from the 0 sent when
// settings exist but lack the key.
constexpr qint64 kNoBackupSettings = -1;
constexpr int kBackupStatusId = 1;
const QString kMachineInfoPath = QStringLiteral("/etc/machine-info");
const QByteArray kPrettyHostnameField = "PRETTY_HOSTNAME=";

void insertString(QVariantMap& parameters, const QString& key, const QVariant& value)
{
    if (isString(value))
        parameters.insert(key, value.toString());
}

} // namespace

// Fills in the two system queries when the caller left them empty. The machine, managers and
// delayed pointers are used later without a null check, so the caller must set them.
QVDeviceRegistration::QVDeviceRegistration(Context context) : m_context(std::move(context))
{
    if (!m_context.computerName)
        m_context.computerName = &QVDeviceRegistration::localizedComputerName;
    if (!m_context.systemVersion)
        m_context.systemVersion = [] { return QVShareNeoFunctions::macOSVersion(); };
}

void QVDeviceRegistration::checkDevicePresence()
{
    QVNeoAppDelegate& machine = *m_context.machine;
    if (!machine.worldReachability())
        return;
    const std::shared_ptr<QVNetworkJSONRequestManager> manager = m_context.managers->apiDPresenceJsonManager();
    if (!manager)
        return;
    const QVNetworkResponsePtr response = manager->synchronousRequest(accountJsonPost(
        *manager, kDevicePresencePath, kDevicePresenceTimeout, m_context.managers->credentialParameters()));
    // A transport error, a code other than 200 and an answer that is not a map all count as a
    // failed exchange: the level stays and the question is asked again later.
    if (!response || response->error() || response->statusCode() != kStatusOK
        || !isMap(response->responseObject())) {
        QV_LOG("Device Presence Error: status %lld", response ? qint64(response->statusCode()) : qint64(0));
        retryDevicePresence();
        return;
    }
    {
        std::lock_guard lock(m_presenceMutex);
        // Zero marks a fresh series, so the next failure starts again from the first pause.
        m_presenceRetryDelay = std::chrono::milliseconds(0);
    }
    const QVariant body = response->responseObject().toMap().value(QStringLiteral("body"));
    const QVariant present = isMap(body) ? body.toMap().value(QStringLiteral("present")) : QVariant();
    // A 200 answer without a usable "present" value counts as not present and leads to the welcome
    // level, not to a retry.
    const bool known = isNumber(present) && present.toBool();
    QV_LOG("Device Presence Result: %s", known ? "present" : "not present");
    machine.setStartOperationLevel(known ? QVNeoAppDelegate::kLevelRegistration : QVNeoAppDelegate::kLevelWelcome);
    machine.checkNetworkStatus();
}

void QVDeviceRegistration::retryDevicePresence()
{
    std::chrono::milliseconds delay;
    {
        std::lock_guard lock(m_presenceMutex);
        // One retry waits at a time; a failure that comes meanwhile neither books another nor
        // doubles the pause.
        if (m_presenceRetryPending)
            return;
        m_presenceRetryPending = true;
        // With the default timings the pauses run 10, 20, 40, 80 and 160 s, then stay at 300 s
        // because 320 passes the longest.
        m_presenceRetryDelay = m_presenceRetryDelay.count() == 0
            ? m_context.timings.presenceRetryFirst
            : std::min(m_presenceRetryDelay * 2, m_context.timings.presenceRetryLongest);
        delay = m_presenceRetryDelay;
    }
    m_context.delayed->after(delay, [this] {
        {
            // Cleared before asking again, or a new failure would find a retry still pending and
            // end the series. The lock is released first because checkDevicePresence takes the
            // same mutex.
            std::lock_guard lock(m_presenceMutex);
            m_presenceRetryPending = false;
        }
        // The machine may have left the presence level during the pause; a late answer must not
        // then set its level back.
        if (m_context.machine->startOperationLevel() == QVNeoAppDelegate::kLevelDevicePresence)
            checkDevicePresence();
    });
}

QVariantMap QVDeviceRegistration::accessRegistrationParameters() const
{
    QVariantMap parameters = m_context.managers->credentialParameters();
    parameters.insert(QStringLiteral("osx_version"), m_context.systemVersion());
    const QString computerName = m_context.computerName();
    if (!computerName.isEmpty())
        parameters.insert(QStringLiteral("computer_name"), computerName);
    // Read once, so the three addresses come from the same state of the settings. A missing backup
    // or sync map reads as empty.
    const QVariantMap domain = accountsettings::domain().dictionary();
    insertString(parameters, QStringLiteral("vask_api_url"), domain.value(accountsettings::kApiUrlKey));
    insertString(parameters, QStringLiteral("qbackupd_api_url"),
                 domain.value(accountsettings::kBackupKey).toMap().value(accountsettings::kBackupUrlKey));
    insertString(parameters, QStringLiteral("qsync_api_url"),
                 domain.value(accountsettings::kSyncKey).toMap().value(accountsettings::kSyncUrlKey));
    parameters.insert(QStringLiteral("qv_build_version"), m_context.machine->currentVersion().value_or(0));
    return parameters;
}

void QVDeviceRegistration::registerAccessAndUpdate()
{
    QV_LOG("Registering last access");
    // Stays 0 when there is no manager or no answer, which ends in the failed level like any code
    // other than 200.
    quint64 status = 0;
    if (const std::shared_ptr<QVNetworkRequestManager> manager = m_context.managers->apiManager()) {
        if (const QVNetworkResponsePtr response = manager->synchronousRequest(
                accountFormPost(*manager, kRegisterAccessPath, kRegisterAccessTimeout, accessRegistrationParameters())))
            status = response->statusCode();
    }
    QV_LOG("Register access and update statuscode return = %lld", qint64(status));
    m_context.machine->setStartOperationLevel(status == kStatusOK ? QVNeoAppDelegate::kLevelUsedSize
                                                                  : QVNeoAppDelegate::kLevelRegistrationFailed);
    m_context.machine->checkNetworkStatus();
}

// Builds the body from the stored backup settings. Without them the lists are empty, the two
// limits are -1, and the chunk size and parallel counts are left out altogether.
QVariantMap QVDeviceRegistration::backupInfoBody() const
{
    const QVariant stored = accountsettings::domain().value(accountsettings::kBackupKey);
    const bool hasSettings = isMap(stored);
    const QVariantMap settings = stored.toMap();
    QVariantMap body = m_context.managers->credentialParameters();
    const QVariant paths = settings.value(accountsettings::kBackuppedPathsKey);
    // The included paths are the keys of the stored map, so they come out sorted; its values are
    // not sent.
    body.insert(QStringLiteral("backup"), QVariantMap{
        {QStringLiteral("number_of_files"), 0},
        {QStringLiteral("inclusion_list"), isMap(paths) ? QStringList(paths.toMap().keys()) : QStringList()},
        {QStringLiteral("exclusion_list"), stringsOf(settings.value(accountsettings::kExcludedPathsKey))},
        {QStringLiteral("backup_status_id"), kBackupStatusId},
    });
    body.insert(QStringLiteral("service"), kBackupServiceName);
    body.insert(QStringLiteral("maxVersionNum"),
                hasSettings ? integerOr(settings.value(accountsettings::kMaxVersionNumKey), 0) : kNoBackupSettings);
    body.insert(accountsettings::kLocalDeleteDaysKey,
                hasSettings ? integerOr(settings.value(accountsettings::kLocalDeleteDaysKey), 0) : kNoBackupSettings);
    if (hasSettings) {
        body.insert(QStringLiteral("chunk_size"), integerOr(settings.value(accountsettings::kChunkSizeKey), 0));
        body.insert(QStringLiteral("max_parallel_download"),
                    integerOr(settings.value(accountsettings::kMaxParallelDownloadKey), 0));
        body.insert(QStringLiteral("max_parallel_upload"),
                    integerOr(settings.value(accountsettings::kMaxParallelUploadKey), 0));
    }
    return body;
}

bool QVDeviceRegistration::registerBackupInfo()
{
    QV_LOG("Registering backup info");
    // Runs before the manager is fetched, so the request goes through the manager as this call
    // leaves it.
    m_context.managers->setupAccountApiManagers();
    const std::shared_ptr<QVNetworkJSONRequestManager> manager = m_context.managers->apiJsonManager();
    if (!manager)
        return false;
    const QVNetworkResponsePtr response = manager->synchronousRequest(
        accountJsonPost(*manager, kBackupStatusPath, QVNetworkRequestManager::kDefaultRequestTimeout, backupInfoBody()));
    const bool registered = response && response->statusCode() == kStatusOK;
    if (registered)
        QV_LOG("Registering backup info successfull!!");
    return registered;
}

void QVDeviceRegistration::scheduleBackupInfoRegistration()
{
    // The first registration runs on the caller's thread at every call; the exchange lets only the
    // first call start the repetition, so later calls add no second chain.
    registerBackupInfo();
    if (!m_repetitionStarted.exchange(true))
        repeatBackupInfoRegistration();
}

void QVDeviceRegistration::repeatBackupInfoRegistration()
{
    // The next pause starts once the registration has ended, whatever its result. The default
    // interval is 4 hours.
    m_context.delayed->after(m_context.timings.backupInfoInterval, [this] {
        registerBackupInfo();
        repeatBackupInfoRegistration();
    });
}

// Takes the first pretty host name that is not empty, and falls back to the machine's host name
// when the file can't be opened or holds none.
QString QVDeviceRegistration::localizedComputerName()
{
    QFile file(kMachineInfoPath);
    if (file.open(QIODevice::ReadOnly)) {
        for (const QByteArray& line : file.readAll().split('\n')) {
            if (!line.startsWith(kPrettyHostnameField))
                continue;
            QByteArray value = line.mid(kPrettyHostnameField.size()).trimmed();
            // Strips one pair of enclosing quotes, so "My PC" in quotes gives My PC. The size
            // check keeps a lone quote, which both starts and ends the value, from passing as a
            // pair.
            if (value.size() >= 2 && value.startsWith('"') && value.endsWith('"'))
                value = value.mid(1, value.size() - 2);
            if (!value.isEmpty())
                return QString::fromUtf8(value);
        }
    }
    return QSysInfo::machineHostName();
}
