// The standard exclusions of a new backup and the current backup selection.
#include "app/coordinator/QVNeoAppDelegate.h"

#include "core/util/SettingsValues.h"
#include "core/util/StandardExclusions.h"
#include "interfaces/BackupContract.h"
#include "platform/settings/SettingsDomain.h"

using namespace settingsvalues;

namespace {
const QString kBackupSettingsKey = backupcontract::kSettingsKey;
const QString kBackuppedPathsKey = backupcontract::kBackuppedPathsKey;
const QString kExcludedPathsKey = backupcontract::kExcludedPathsKey;
const QString kDeletingExcludedPathsKey = QStringLiteral("deletingExcludedPaths");

// Reads the settings anew on each call and caches nothing, so two calls in a row may see different
// selections.
QVariantMap backupSettings()
{
    return platform::SettingsDomain(platform::kQuarnDomain).subDictionary(kBackupSettingsKey);
}
} // namespace

QStringList QVNeoAppDelegate::getStandardExclusions(const QString& standardRoot, const QString& localRoot) const
{
    return standardexclusions::standardExclusions(standardRoot, localRoot,
                                                  standardexclusions::Folders::ofThisUser(),
                                                  standardexclusions::kApplicationHomeEntries);
}

// Tells a missing selection from an empty one: nullopt when the setting is absent or not a map, an
// empty map when it is there without paths.
std::optional<QVariantMap> QVNeoAppDelegate::backuppedPaths() const
{
    const QVariant paths = backupSettings().value(kBackuppedPathsKey);
    return isMap(paths) ? std::optional<QVariantMap>(paths.toMap()) : std::nullopt;
}

QStringList QVNeoAppDelegate::excludedBackupPaths() const
{
    const QVariantMap settings = backupSettings();
    // The excluded list decides for both: if it is absent or not a list, the paths under
    // deletingExcludedPaths are left out as well.
    if (!isList(settings.value(kExcludedPathsKey)))
        return {};
    // Excluded paths come first; a path in both lists appears twice.
    return stringsOf(settings.value(kExcludedPathsKey)) + stringsOf(settings.value(kDeletingExcludedPathsKey));
}
