// Backup sets and exclusions: what the main application decides is backed
// up, applied to the configuration, the engine and the other processes.
#include "services/backup/qbackup_xpc.h"

#include "interfaces/BackupContract.h"
#include "services/backup/BackupPass.h"
#include "services/backup/BackupPathArguments.h"
#include "services/backup/QNeoBackupDConfig.h"

#include "platform/dispatch/DispatchQueue.h"
#include "platform/log/Log.h"

#include <QDir>

namespace args = backuppatharguments;

namespace {

using backupcontract::kPathAddedNotification;
using backupcontract::kPathRemovedNotification;
const QString kRoot = QStringLiteral("/");

} // namespace

void qbackup_xpc::postPathNotification(const QString& name, const QString& path)
{
    if (m_dependencies.postDistributed)
        m_dependencies.postDistributed(name, {{QStringLiteral("path"), path}});
}

void qbackup_xpc::setBackupPaths(const QStringList& paths)
{
    if (!args::acceptSetPaths("setBackupPaths", paths))
        return;
    const QVariantMap stored = m_config.backuppedPaths();
    for (const QString& path : paths) {
        if (!stored.contains(path))
            addBackupPath(path, path);
    }
    for (auto it = stored.cbegin(); it != stored.cend(); ++it) {
        if (!paths.contains(it.key()))
            removeBackupPath(it.key());
    }
}

void qbackup_xpc::addBackupPath(const QString& path, const QString& localSyncPath)
{
    // An empty local path removes the set's entry; any other must be clean too.
    if (!args::acceptSetPath("addBackupPath", path)
        || (!localSyncPath.isEmpty() && !args::acceptSetPath("addBackupPath", localSyncPath)))
        return;
    QVariantMap paths = m_config.backuppedPaths();
    if (localSyncPath.isEmpty())
        paths.remove(path);
    else
        paths.insert(path, localSyncPath);
    m_config.setBackuppedPaths(paths);
    m_config.saveSettings();
    setStandardExclusions(path, localSyncPath);
    backupPath(path, newSessionId());
    m_status.addBackupSet(path);
    postPathNotification(kPathAddedNotification, path);
    joinRepeatedPasses(localSyncPath);
    // Before the passes start, start-up watches every set at once.
    if (m_passesStarted)
        watchBackupSets();
}

// Every set is watched from the start of the passes on, whether the passes
// repeat or not: a pass alone finds a new file only at the next pass, up to
// the configured pause later, and a pass watches only the set it compares.
void qbackup_xpc::watchBackupSets()
{
    const auto current = engine();
    if (!current)
        return;
    QStringList localPaths;
    for (const QVariant& local : m_config.backuppedPaths()) {
        if (!local.toString().isEmpty())
            localPaths << local.toString();
    }
    current->setFSEventStreamOnPaths(localPaths);
}

// A set added once the passes have started belongs to no runner: where the
// passes repeat (and no file-system events are watched) it would be backed up
// once and then not again until the next start of the service. Before that,
// start-up hands it to the passes with the others.
void qbackup_xpc::joinRepeatedPasses(const QString& localSyncPath)
{
    if (m_passesStarted && !localSyncPath.isEmpty())
        m_pass->joinRepeatedPasses({localSyncPath});
}

bool qbackup_xpc::isBackupSet(const QString& path) const
{
    const QVariantMap sets = m_config.backuppedPaths();
    return sets.contains(path) || sets.values().contains(QVariant(path));
}

void qbackup_xpc::removeBackupPath(const QString& path)
{
    QVariantMap paths = m_config.backuppedPaths();
    paths.remove(path);
    m_config.setBackuppedPaths(paths);
    m_config.saveSettings();
    watchBackupSets();
    if (const auto current = engine())
        current->cancelOperationForPath(path);
    postPathNotification(kPathRemovedNotification, path);
}

void qbackup_xpc::setStandardExclusions(const QString& backupPath, const QString& localPath)
{
    if (!args::acceptStorablePaths("setStandardExclusions", {backupPath, localPath}))
        return;
    for (const QString& exclusion : standardexclusions::standardExclusions(backupPath, localPath, m_dependencies.folders))
        excludeBackupPath(exclusion);
}

void qbackup_xpc::setExcludedPaths(const QStringList& paths)
{
    if (!args::acceptStorablePaths("setExcludedPaths", paths))
        return;
    const QStringList stored = m_config.excludedPaths();
    for (const QString& path : paths) {
        if (!stored.contains(path))
            excludeBackupPath(path);
    }
    for (const QString& path : stored) {
        if (!paths.contains(path))
            includeBackupPath(path);
    }
}

void qbackup_xpc::excludeBackupPath(const QString& path)
{
    if (!args::acceptStorablePath("excludeBackupPath", path))
        return;
    if (const auto current = engine()) {
        current->addLocalExclusionPath(path);
        current->addRemoteExclusionPath(path);
    }
    QStringList excluded = m_config.excludedPaths();
    if (excluded.contains(path))
        return;
    excluded << path;
    m_config.setExcludedPaths(excluded);
    m_config.saveSettings();
}

void qbackup_xpc::includeBackupPath(const QString& path)
{
    if (const auto current = engine()) {
        current->removeLocalExclusionPath(path);
        current->removeRemoteExclusionPath(path);
    }
    QStringList excluded = m_config.excludedPaths();
    excluded.removeAll(path);
    m_config.setExcludedPaths(excluded);
    m_config.saveSettings();
    // What was excluded until now is uploaded with a backup of its own, when
    // it lies in a backup set: nothing outside the sets is ever uploaded.
    if (!args::isInSets(path, m_config.backuppedPaths()))
        return;
    backupPath(path, newSessionId());
    m_status.addBackupSet(path);
}

bool qbackup_xpc::isLocalPathExcluded(const QString& path, bool* isBasePathOfExclusion)
{
    const auto current = engine();
    return !path.isEmpty() && current && current->isLocalPathExcluded(path, isBasePathOfExclusion);
}

bool qbackup_xpc::isRemotePathExcluded(const QString& path, bool* isBasePathOfExclusion)
{
    const auto current = engine();
    return !path.isEmpty() && current && current->isRemotePathExcluded(path, isBasePathOfExclusion);
}

void qbackup_xpc::pauseFSEventOnPath(const QString& path)
{
    if (const auto current = engine())
        current->removeFSEventStreamOnPath(path);
}

void qbackup_xpc::resumeFSEventOnPath(const QString& path)
{
    platform::DispatchQueue::main().asyncAfter(kResumeFSEventDelay, [this, path] {
        if (const auto current = engine())
            current->addFSEventStreamOnPath(path);
    });
}

void qbackup_xpc::allPathsInSync(Reply<QVariantMap> reply) { reply(m_config.backuppedPaths()); }
void qbackup_xpc::uploadingDir(Reply<QString> reply) { reply(QString()); }
void qbackup_xpc::cacheDir(Reply<QString> reply) { reply(cacheDirPath()); }

bool qbackup_xpc::isPathBackupped(const QString& path)
{
    const QVariantMap paths = m_config.backuppedPaths();
    // The root itself is never looked up.
    for (QString p = QDir::cleanPath(path); !p.isEmpty() && p != kRoot;) {
        if (paths.contains(p))
            return true;
        const qsizetype slash = p.lastIndexOf(u'/');
        p = slash <= 0 ? kRoot : p.left(slash);
    }
    return false;
}

QVariantList qbackup_xpc::allPendingOperations()
{
    const auto current = engine();
    return current ? current->allPendingOperations() : QVariantList();
}
