/*
 * Builds the list of unit names and paths to remove from fixed name tables and three base folders.
 * ofThisUser supplies the real folders and forFolders joins them with the tables, so a caller can
 * pass other folders and get the same plan below them. The work is pure string joining: the disk
 * is not read, and a path is listed whether or not it exists. Uninstaller later stops the units
 * and deletes the paths, counting a missing path as removed.
 */
#include "helpers/uninstaller/RemovalPlan.h"

#include "platform/paths/Paths.h"

#include <QDir>

namespace {

// Settings domains: <preferences>/<domain>.plist with its lock and a damaged copy set aside.
const QStringList kSettingsDomains = {
    QStringLiteral("com.veltranic.QuarnDrive-Vask"),
    QStringLiteral("com.veltranic.QuarnDrive-Vask.QuarnRestore"),
    QStringLiteral("com.veltranic.QuarnDrive-Vask.qbackup-xpc"),
    QStringLiteral("com.veltranic.QuarnDriveClone"),
    QStringLiteral("com.veltranic.QuarnCloneAgent"),
};
// Appended to each domain as plain text, for example "com.veltranic.QuarnDriveClone.plist.lock";
// five domains and three suffixes give 15 paths.
const QStringList kSettingsFileSuffixes = {QStringLiteral(".plist"), QStringLiteral(".plist.lock"),
                                           QStringLiteral(".plist.corrupt")};

// The jobs' labels; each unit is "<label>.service".
const QStringList kUnitLabels = {
    QStringLiteral("com.veltranic.VaskScheduler"),
    QStringLiteral("com.veltranic.Cadencer"),
    QStringLiteral("com.veltranic.QuarnCloneAgent"),
    QStringLiteral("com.veltranic.quarnappd"),
    QStringLiteral("com.veltranic.qsyncvaskd"),
};

const QStringList kAutostartEntries = {
    QStringLiteral("com.veltranic.QuarnDrive-Vask.desktop"),
    QStringLiteral("com.veltranic.QuarnCloneAgent.desktop"),
};

// Activation files a per-user installation (`cmake --install --prefix ~/.local`) put in place.
const QStringList kBusActivationFiles = {
    QStringLiteral("com.veltranic.QuarnDrive-Vask.qbackup.service"),
    QStringLiteral("com.veltranic.QuarnDrive-Vask.qsync.service"),
    QStringLiteral("com.veltranic.QuarnDrive-Vask.qrestore.service"),
};

// The programs' own folders in the data folder.
const QStringList kDataFolders = {
    QStringLiteral("QuarnDrive Vask"), QStringLiteral("QuarnSync Vask"), QStringLiteral("QBackupD"),
    QStringLiteral("QuarnClone"),      QStringLiteral("QuarnSpace Vask"), QStringLiteral("QuarnDrive"),
};

const QStringList kCacheFolders = {
    QStringLiteral("com.veltranic.QuarnDrive-Vask"),
    QStringLiteral("com.veltranic.QuarnDrive-Restore"),
    QStringLiteral("QuarnDrive Vask"),
};

} // namespace

RemovalPlan::Folders RemovalPlan::Folders::ofThisUser()
{
    // Filled by position, so the order must match the fields of Folders. All three are strings: a
    // swap would still compile and would list paths in the wrong folders.
    return {platform::paths::preferences(), platform::paths::applicationSupport(), platform::paths::caches()};
}

RemovalPlan RemovalPlan::forFolders(const Folders& folders)
{
    RemovalPlan plan;
    const QDir preferences(folders.preferences);
    const QDir units(preferences.filePath(QStringLiteral("systemd/user")));
    const QDir autostart(preferences.filePath(QStringLiteral("autostart")));
    const QDir data(folders.data);
    const QDir activation(data.filePath(QStringLiteral("dbus-1/services")));
    const QDir caches(folders.caches);

    // Each label feeds both lists: the bare unit name is for stopping the service, the path for
    // deleting its file. The two must stay in step, or a unit would be stopped and its file left
    // behind, or the reverse.
    for (const QString& label : kUnitLabels) {
        plan.units.append(label + QStringLiteral(".service"));
        plan.paths.append(units.filePath(label + QStringLiteral(".service")));
    }
    for (const QString& entry : kAutostartEntries)
        plan.paths.append(autostart.filePath(entry));
    for (const QString& domain : kSettingsDomains) {
        for (const QString& suffix : kSettingsFileSuffixes)
            plan.paths.append(preferences.filePath(domain + suffix));
    }
    for (const QString& file : kBusActivationFiles)
        plan.paths.append(activation.filePath(file));
    for (const QString& folder : kDataFolders)
        plan.paths.append(data.filePath(folder));
    for (const QString& folder : kCacheFolders)
        plan.paths.append(caches.filePath(folder));
    return plan;
}
