/*
 * Writes the user's choice of backup folders into the backup service's settings dictionary,
 * changing just the path entries and leaving its other keys alone.
 */
#include "app/coordinator/QVWelcomeSelection.h"

#include "platform/log/Log.h"
#include "platform/settings/SettingsDomain.h"

QVariantMap QVWelcomeSelection::backuppedPathsOf(const QStringList& paths)
{
    QVariantMap backupped;
    for (const QString& path : paths)
        backupped.insert(path, path);
    return backupped;
}

bool QVWelcomeSelection::store(const QStringList& backupped, const std::optional<QStringList>& excluded)
{
    bool stored = false;
    platform::Error error;
    platform::SettingsDomain(platform::kQuarnDomain).update([&](QVariantMap& settings) {
        const QVariant current = settings.value(kBackupKey);
        if (current.typeId() != QMetaType::QVariantMap)
            return;
        QVariantMap backup = current.toMap();
        backup.insert(kBackuppedPathsKey, backuppedPathsOf(backupped));
        // Without a list the excluded paths already stored stay; an empty list replaces them with
        // none.
        if (excluded)
            backup.insert(kExcludedPathsKey, *excluded);
        settings.insert(kBackupKey, backup);
        stored = true;
    }, &error);
    if (!error.isNull())
        QV_LOG("the backup selection could not be stored: %s", qPrintable(error.description()));
    // The flag is set inside the change, before update has returned, so success needs the error
    // checked as well.
    return stored && error.isNull();
}
