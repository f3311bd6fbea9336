/*
 * Looks up a server task by name in a table of member functions and runs the matching handler with
 * the raw argument. Handlers that change a service's settings turn the argument into a checked
 * value, then go through storeServiceSetting or storePathList, which write the account settings,
 * report the outcome and close the service's client. An empty optional carries a refusal along
 * these paths and ends in a false report with nothing stored. The jobs and services pointers and
 * the account callback may be absent, and the steps that need them are then skipped.
 */
#include "app/account/QVRemoteTaskExecutor.h"

#include "app/account/AccountRequests.h"
#include "app/account/QVAccountSettings.h"
#include "app/account/QVRemoteTaskArguments.h"
#include "app/account/QVRemoteTaskServices.h"
#include "app/account/QVServerJobs.h"

#include "core/util/SettingsValues.h"
#include "interfaces/BackupContract.h"
#include "platform/log/Log.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUrl>

#include <limits>

using namespace settingsvalues;
namespace args = remotetaskarguments;

namespace {

const QString kStatusInfoKey = QStringLiteral("info");
const QString kBackupCompletedKey = qbackupstatus::qbackupdStatusBackupCompleted;
const QString kAtKey = QStringLiteral("at");

bool hasArgument(const QVariant& argument) { return argument.isValid() && !argument.isNull(); }

// An address task without its address changes and reports nothing.
bool urlGiven(const QVariant& argument)
{
    if (hasArgument(argument))
        return true;
    QV_LOG("Api Error! No task args given");
    return false;
}

// What a log line may show of an address: never a query or user information.
QString describedUrl(const QVariant& argument) { return platform::log::safeUrl(QUrl(argument.toString())); }

// Only text is shown in the log; an argument of another type appears as an empty string.
QString describedArgument(const QVariant& argument) { return isString(argument) ? argument.toString() : QString(); }

} // namespace

QVRemoteTaskExecutor::QVRemoteTaskExecutor(Context context) : m_context(std::move(context)) {}

const QList<QVRemoteTaskExecutor::Task>& QVRemoteTaskExecutor::tasks()
{
    // Dispatch and taskNames both read this table, so a new task needs one row here and a handler
    // with the common signature.
    static const QList<Task> table = {
        {KTaskFixVersionsZero, &QVRemoteTaskExecutor::fixVersionZero},
        {KTaskUpdateVaskUrl, &QVRemoteTaskExecutor::updateVaskUrl},
        {KTaskUpdateQbackupdUrl, &QVRemoteTaskExecutor::updateBackupUrl},
        {KTaskUpdateQSyncUrl, &QVRemoteTaskExecutor::updateSyncUrl},
        {KTaskUpdateMaxVerNum, &QVRemoteTaskExecutor::updateMaxVersionNum},
        {KTaskUpdateLocalDelete, &QVRemoteTaskExecutor::updateLocalDelete},
        {KTaskUpdateChunkSize, &QVRemoteTaskExecutor::updateChunkSize},
        {KTaskUpdateMaxParallelUpload, &QVRemoteTaskExecutor::updateMaxParallelUpload},
        {KTaskUpdateMaxParallelDownload, &QVRemoteTaskExecutor::updateMaxParallelDownload},
        {KTaskUpdateQbackupdInclusionList, &QVRemoteTaskExecutor::updateInclusionList},
        {KTaskUpdateQbackupdExclusionList, &QVRemoteTaskExecutor::updateExclusionList},
        {KTaskUpdateQbackupdGetStatus, &QVRemoteTaskExecutor::getBackupStatus},
        {KTaskUpdateAccountInfo, &QVRemoteTaskExecutor::updateAccountInfo},
        {KTaskRebuildQbackupdCache, &QVRemoteTaskExecutor::rebuildBackupCache},
    };
    return table;
}

const QStringList& QVRemoteTaskExecutor::taskNames()
{
    static const QStringList names = [] {
        QStringList list;
        for (const Task& task : tasks())
            list << task.name;
        return list;
    }();
    return names;
}

void QVRemoteTaskExecutor::executeRemoteTask(const QVariantMap& entry)
{
    const std::optional<QString> name = stringOf(entry.value(kTaskNameKey));
    for (const Task& task : tasks()) {
        // An entry without a text name matches no row and ends in the warning below with an empty
        // name.
        if (name && *name == task.name) {
            (this->*task.handler)(*name, entry.value(kTaskArgsKey));
            return;
        }
    }
    QV_LOG("******* WARNING: Unknown task!!! ****** \n\n%s", qPrintable(name.value_or(QString())));
}

// The single way out for results sent by this class; without a jobs object the result is dropped.
void QVRemoteTaskExecutor::report(const QString& name, bool result, const std::optional<QString>& output)
{
    if (m_context.jobs)
        m_context.jobs->sendTaskResult(name, result, output);
}

void QVRemoteTaskExecutor::closeClient(const QString& service)
{
    if (!m_context.services)
        return;
    // Only the sync key selects the sync client and every other service name means the backup
    // client, so a further service would need its own branch.
    if (service == accountsettings::kSyncKey)
        m_context.services->closeSyncClient();
    else
        m_context.services->closeBackupClient();
}

// Changes one key inside a service's settings and leaves its other keys alone. Returns false when
// the service has no settings map, which is not created here.
bool QVRemoteTaskExecutor::storeInSubDictionary(const QString& service, const QString& key, const QVariant& value)
{
    bool stored = false;
    accountsettings::domain().update([&](QVariantMap& domain) {
        if (!isMap(domain.value(service)))
            return;
        // toMap gives a copy, so the changed map has to be inserted back into the domain to take
        // effect.
        QVariantMap settings = domain.value(service).toMap();
        settings.insert(key, value);
        domain.insert(service, settings);
        stored = true;
    });
    return stored;
}

// Common end of the single-value service tasks, which sends exactly one result on each path. The
// client is closed only after a value was stored, so a refused task does not disturb the service.
void QVRemoteTaskExecutor::storeServiceSetting(const QString& name, const QString& service, const QString& key,
                                               const std::optional<QVariant>& value)
{
    if (!value) {
        QV_LOG("Task %s refused: the value is not allowed", qPrintable(name));
        report(name, false);
        return;
    }
    if (!storeInSubDictionary(service, key, *value)) {
        QV_LOG("Task %s stored nothing: there are no %s settings", qPrintable(name), qPrintable(service));
        report(name, false);
        return;
    }
    report(name, true);
    closeClient(service);
}

// Ignores its arguments and hands over to the jobs object; no result is sent from here.
void QVRemoteTaskExecutor::fixVersionZero(const QString&, const QVariant&)
{
    if (m_context.jobs)
        m_context.jobs->fixVersionZero();
}

// Reports the refusal itself, so a caller that gets none must just return; another report would
// send a second result for the same task.
std::optional<QString> QVRemoteTaskExecutor::urlArgument(const QString& name, const QVariant& argument)
{
    const std::optional<QString> url = args::httpsUrl(argument);
    if (!url) {
        QV_LOG("Task %s refused: only https addresses are accepted", qPrintable(name));
        report(name, false);
    }
    return url;
}

void QVRemoteTaskExecutor::updateVaskUrl(const QString& name, const QVariant& argument)
{
    if (!urlGiven(argument))
        return;
    QV_LOG("Task exec: Updating Vask Api Url: %s", qPrintable(describedUrl(argument)));
    const std::optional<QString> url = urlArgument(name, argument);
    if (!url)
        return;
    // This address sits at the top level of the domain rather than in a service's map, so
    // storeInSubDictionary is not used, no client is closed, and the outcome of setValue is the
    // result.
    report(name, accountsettings::domain().setValue(accountsettings::kApiUrlKey, *url));
}

void QVRemoteTaskExecutor::updateBackupUrl(const QString& name, const QVariant& argument)
{
    if (!urlGiven(argument))
        return;
    QV_LOG("Task exec: Updating QBackupD Api Url: %s", qPrintable(describedUrl(argument)));
    // No else branch is needed, because urlArgument has already reported a refused address.
    if (const std::optional<QString> url = urlArgument(name, argument))
        storeServiceSetting(name, accountsettings::kBackupKey, accountsettings::kBackupUrlKey, *url);
}

void QVRemoteTaskExecutor::updateSyncUrl(const QString& name, const QVariant& argument)
{
    if (!urlGiven(argument))
        return;
    QV_LOG("Task exec: Updating QSync Api Url: %s", qPrintable(describedUrl(argument)));
    if (const std::optional<QString> url = urlArgument(name, argument))
        storeServiceSetting(name, accountsettings::kSyncKey, accountsettings::kSyncUrlKey, *url);
}

void QVRemoteTaskExecutor::updateMaxVersionNum(const QString& name, const QVariant& argument)
{
    QV_LOG("Task exec: Updating Version Retention to: %s", qPrintable(describedArgument(argument)));
    // An argument that is no integer counts as 0 instead of being refused: "abc" stores 0, "-1"
    // stores -1, and "-2" is below the lowest count, so it becomes an empty value and a false
    // report.
    const qint64 count = args::decimalInteger(argument).value_or(kDefaultRetention);
    storeServiceSetting(name, accountsettings::kBackupKey, accountsettings::kMaxVersionNumKey,
                        count >= kLowestVersionCount ? std::optional<QVariant>(count) : std::nullopt);
}

void QVRemoteTaskExecutor::updateLocalDelete(const QString& name, const QVariant& argument)
{
    QV_LOG("Task exec: Updating CloudStorage Retention to: %s days", qPrintable(describedArgument(argument)));
    storeServiceSetting(name, accountsettings::kBackupKey, accountsettings::kLocalDeleteDaysKey,
                        args::decimalInteger(argument).value_or(kDefaultRetention));
}

void QVRemoteTaskExecutor::updateChunkSize(const QString& name, const QVariant& argument)
{
    QV_LOG("Task exec: Updating Chunk Size to: %s", qPrintable(describedArgument(argument)));
    const std::optional<qint64> units = args::decimalInteger(argument);
    // The default size stands unless the argument is an integer whose product with the unit fits
    // 64 bits.
    std::optional<QVariant> size = accountsettings::kDefaultChunkSize;
    // Dividing the limits instead of multiplying the argument tests the range without overflowing.
    // "5" becomes 5000, "0" and "-3" are refused, and "abc" or a number above 9223372036854775
    // keeps the default size.
    if (units && *units <= std::numeric_limits<qint64>::max() / kChunkSizeUnit
        && *units >= std::numeric_limits<qint64>::min() / kChunkSizeUnit)
        size = *units > 0 ? std::optional<QVariant>(*units * kChunkSizeUnit) : std::nullopt;
    storeServiceSetting(name, accountsettings::kBackupKey, accountsettings::kChunkSizeKey, size);
}

// Shared by both transfer directions, which differ only in the key. A missing or non-numeric
// argument gives 2, while "0" and negative numbers are refused.
void QVRemoteTaskExecutor::storeParallelTransfers(const QString& name, const QString& key, const QVariant& argument)
{
    const qint64 count = args::decimalInteger(argument).value_or(kDefaultParallelTransfers);
    storeServiceSetting(name, accountsettings::kBackupKey, key,
                        count >= 1 ? std::optional<QVariant>(count) : std::nullopt);
}

void QVRemoteTaskExecutor::updateMaxParallelUpload(const QString& name, const QVariant& argument)
{
    // The check only spares the log line; a missing argument still goes on and stores the default.
    if (hasArgument(argument))
        QV_LOG("Task exec: Updating Max Parallel Upload to: %s", qPrintable(describedArgument(argument)));
    storeParallelTransfers(name, accountsettings::kMaxParallelUploadKey, argument);
}

void QVRemoteTaskExecutor::updateMaxParallelDownload(const QString& name, const QVariant& argument)
{
    if (hasArgument(argument))
        QV_LOG("Task exec: Updating Max Parallel Download to: %s", qPrintable(describedArgument(argument)));
    storeParallelTransfers(name, accountsettings::kMaxParallelDownloadKey, argument);
}

// Common path of both list tasks. A single bad path refuses the whole list, whereas a missing
// argument passes as an empty list and so replaces the stored one with nothing beyond what the
// store step itself retains.
void QVRemoteTaskExecutor::storePathList(const QString& name, const QString& key, const QVariant& argument)
{
    // The same list of stores serves the path check and the store step, so both agree on what
    // counts as secret.
    const QStringList secrets = args::secretStores(
        {m_context.home, m_context.applicationSupport, m_context.preferences});
    const std::optional<QStringList> paths = args::pathList(argument, m_context.home, m_context.mountFolders, secrets);
    if (!paths) {
        QV_LOG("Task %s refused: a path is not one of this user's folders", qPrintable(name));
        report(name, false);
        return;
    }
    // Any key other than the one for backed up paths is handled as the exclusion list.
    const bool stored = key == accountsettings::kBackuppedPathsKey ? storeInclusions(*paths, secrets)
                                                                   : storeExclusions(*paths, secrets);
    if (!stored) {
        QV_LOG("Task %s stored nothing: there are no %s settings", qPrintable(name),
               qPrintable(accountsettings::kBackupKey));
        report(name, false);
        return;
    }
    closeClient(accountsettings::kBackupKey);
    report(name, true);
}

// A folder the server adds never brings the secret stores inside it: they are
// excluded first, in the settings and in the service, so that no pass of the
// new set can reach them. A folder the user had already chosen keeps the
// exclusions the user gave it.
bool QVRemoteTaskExecutor::storeInclusions(const QStringList& paths, const QStringList& secrets)
{
    // Holds just the stores newly excluded by this task, so that the service is not told again
    // about those already in the settings.
    QStringList leftOut;
    bool stored = false;
    accountsettings::domain().update([&](QVariantMap& domain) {
        if (!isMap(domain.value(accountsettings::kBackupKey)))
            return;
        QVariantMap settings = domain.value(accountsettings::kBackupKey).toMap();
        // The folders chosen before this task, keyed by path; they must be read before the new set
        // overwrites them below.
        const QVariantMap chosen = settings.value(accountsettings::kBackuppedPathsKey).toMap();
        QStringList excluded = stringsOf(settings.value(accountsettings::kExcludedPathsKey));
        QVariantMap backupped;
        for (const QString& path : paths) {
            backupped.insert(path, path);
            // Say "/home/u" is new and "/home/u/.ssh" is a store: the store is added to the
            // exclusions. Had "/home/u" been chosen before, the loop would move on and leave the
            // exclusions as they are.
            if (chosen.contains(path))
                continue;
            for (const QString& store : args::secretStoresBelow(path, secrets)) {
                // Skips stores already excluded, including one added a moment ago for another new
                // folder that contains it.
                if (excluded.contains(store))
                    continue;
                excluded << store;
                leftOut << store;
            }
        }
        // The new map replaces the old one, so a folder absent from the server's list drops out of
        // the backup set.
        settings.insert(accountsettings::kBackuppedPathsKey, backupped);
        if (!leftOut.isEmpty())
            settings.insert(accountsettings::kExcludedPathsKey, excluded);
        domain.insert(accountsettings::kBackupKey, settings);
        stored = true;
    });
    // Without backup settings the service must not be told of paths that were never stored.
    if (!stored)
        return false;
    if (m_context.services) {
        // The service takes calls in order: the exclusions are in place
        // before the first pass of a new set starts.
        for (const QString& store : std::as_const(leftOut))
            m_context.services->excludeBackupPath(store);
        // Passes the full list, matching the replaced map in the settings, not just the added
        // folders.
        m_context.services->setBackupPaths(paths);
    }
    return true;
}

// The server's list replaces the exclusions, but an exclusion of a secret
// store stays: a server task never lifts one.
bool QVRemoteTaskExecutor::storeExclusions(const QStringList& paths, const QStringList& secrets)
{
    QStringList excluded = paths;
    bool stored = false;
    accountsettings::domain().update([&](QVariantMap& domain) {
        if (!isMap(domain.value(accountsettings::kBackupKey)))
            return;
        QVariantMap settings = domain.value(accountsettings::kBackupKey).toMap();
        for (const QString& current : stringsOf(settings.value(accountsettings::kExcludedPathsKey))) {
            // With ~/.ssh and ~/Videos excluded now and a server list of ~/Music, the result is
            // ~/Music and ~/.ssh: the store is carried over and ~/Videos is dropped.
            if (secrets.contains(current) && !excluded.contains(current))
                excluded << current;
        }
        settings.insert(accountsettings::kExcludedPathsKey, excluded);
        domain.insert(accountsettings::kBackupKey, settings);
        stored = true;
    });
    // The service gets the merged list rather than the server's, so that it keeps the same store
    // exclusions as the settings.
    if (stored && m_context.services)
        m_context.services->setExcludedPaths(excluded);
    return stored;
}

void QVRemoteTaskExecutor::updateInclusionList(const QString& name, const QVariant& argument)
{
    if (hasArgument(argument))
        QV_LOG("Task exec: Updating QBackup inclusions: %s", qPrintable(describedArgument(argument)));
    storePathList(name, accountsettings::kBackuppedPathsKey, argument);
}

void QVRemoteTaskExecutor::updateExclusionList(const QString& name, const QVariant& argument)
{
    if (hasArgument(argument))
        QV_LOG("Task exec: Updating QBackup exclusions: %s", qPrintable(describedArgument(argument)));
    storePathList(name, accountsettings::kExcludedPathsKey, argument);
}

void QVRemoteTaskExecutor::getBackupStatus(const QString& name, const QVariant&)
{
    QV_LOG("Task exec: Get QBackupd status");
    QVariantMap status;
    // No answer from the service becomes an empty map, and the task still reports true with
    // whatever is known.
    if (m_context.services)
        status = m_context.services->getBackupStatus().value_or(QVariantMap());
    // toMap on a missing or differently typed value gives an empty map, so a gap at any level
    // simply leads to no date.
    const QVariant completed = status.value(kStatusInfoKey).toMap().value(kBackupCompletedKey);
    std::optional<QString> lastBackup = stringOf(completed.toMap().value(kAtKey));
    // The backup history is asked only when the status holds no completion date as text.
    if (!lastBackup && m_context.services)
        lastBackup = m_context.services->lastBackupDate();
    // The key is left out when neither source knows a date, instead of being sent empty.
    if (lastBackup)
        status.insert(kLastBackupKey, *lastBackup);
    report(name, true, QString::fromUtf8(accountJsonBody(status)));
}

void QVRemoteTaskExecutor::updateAccountInfo(const QString& name, const QVariant&)
{
    QV_LOG("Task exec: Update Client account info");
    // The callback returns nothing, so the true result below says only that the task was handled,
    // not that new account information arrived.
    if (m_context.retrieveClientAccountInfo)
        m_context.retrieveClientAccountInfo();
    report(name, true);
}

void QVRemoteTaskExecutor::rebuildBackupCache(const QString& name, const QVariant&)
{
    QV_LOG("Task exec: Clear QBackupd cache");
    const QDir folder(QDir(m_context.applicationSupport).filePath(backupcontract::kDataFolder));
    bool cleared = true;
    for (const QString& fileName : backupcontract::kRemoteSnapshotCacheFiles) {
        const QString path = folder.filePath(fileName);
        // A file that does not exist counts as cleared. A failed removal is remembered but does
        // not stop the loop, so the remaining files are still tried.
        if (QFileInfo::exists(path) && !QFile::remove(path)) {
            QV_LOG("Clean Backup cache error path: %s", qPrintable(path));
            cleared = false;
        }
    }
    // The client is closed even after a failed removal, since other cache files may already be
    // gone; the result still tells the server about the failure.
    closeClient(accountsettings::kBackupKey);
    report(name, cleared);
}
