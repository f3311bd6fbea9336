/*
 * Works out a restore run from plain values, leaving the disk alone and reaching the service only
 * through the callback it is given. proposedDestination() suggests a folder; itemRequests() or
 * versionRequests() then turns the selection into requests for the chosen folder, keeping the
 * selection's order and dropping entries that name nothing.
 */
#include "restore/RestoreRequests.h"

#include "core/util/SettingsValues.h"
#include "interfaces/BackupContract.h"

#include <QRegularExpression>

namespace restorerequests {

namespace {

const QString kRoot = QStringLiteral("/");

QString lastComponent(const QString& path) { return path.section(u'/', -1); }

} // namespace

QString folderOf(const QString& path)
{
    const qsizetype slash = path.lastIndexOf(u'/');
    if (path.isEmpty() || path == kRoot || slash < 0)
        return {};
    // "/a/b" gives "/a". For "/a" the slash is at 0 and the text before it is empty, so the root
    // is returned explicitly.
    return slash == 0 ? kRoot : path.left(slash);
}

std::optional<QString> proposedDestination(const QVariantMap& backupSettings, const QStringList& selection)
{
    const QVariant origin = backupSettings.value(backupcontract::kRestoreToOriginKey);
    const std::optional<bool> toOrigin =
        settingsvalues::isNumber(origin) ? std::optional<bool>(origin.toBool()) : std::nullopt;
    const std::optional<QString> destination =
        settingsvalues::stringOf(backupSettings.value(backupcontract::kRestoreDestinationKey));
    // An unset optional does not equal false, so a missing or non-numeric setting behaves like
    // restoring to the origin.
    if (toOrigin == false && destination && !destination->isEmpty())
        return *destination;
    if (selection.isEmpty())
        return std::nullopt;
    const QString folder = folderOf(selection.first());
    // A first item that is "/" or has no slash has no folder, so nothing is proposed.
    return folder.isEmpty() ? std::nullopt : std::optional<QString>(folder);
}

std::vector<Request> itemRequests(const QStringList& selection, const QString& directory,
                                  const std::function<bool(const QString& path)>& knows)
{
    std::vector<Request> requests;
    for (const QString& path : selection) {
        if (path.isEmpty() || path == kRoot)
            continue;
        // The callback runs once for each item kept, so its cost grows with the selection.
        requests.push_back({knows(path) ? Request::Kind::Download : Request::Kind::Undelete, path, directory, {}});
    }
    return requests;
}

QString versionFileName(const QString& fileName, const QString& timestamp, int ordinal)
{
    static const QRegularExpression unsafe(QStringLiteral("[/:\\\\\\x00]"));
    QString stamp = timestamp.trimmed();
    // A slash in the stamp would split the name into folders; "10:30" becomes "10-30".
    stamp.replace(unsafe, QStringLiteral("-"));
    const QString suffix = stamp.isEmpty() ? QStringLiteral("version %1").arg(ordinal) : stamp;
    // The extension stays last, so the restored copy opens as the file does.
    const qsizetype dot = fileName.lastIndexOf(u'.');
    // A dot at position 0 starts a hidden name, not an extension: ".profile" becomes ".profile
    // (10-30)", while "a.tar.gz" becomes "a.tar (10-30).gz".
    const bool hasExtension = dot > 0;
    const QString base = hasExtension ? fileName.left(dot) : fileName;
    const QString extension = hasExtension ? fileName.mid(dot) : QString();
    // The three texts are filled in with one call, so a "%2" inside the file name is not taken for
    // a placeholder.
    return QStringLiteral("%1 (%2)%3").arg(base, suffix, extension);
}

std::vector<Request> versionRequests(const QString& filePath, const std::vector<SelectedVersion>& versions,
                                     const QString& directory)
{
    std::vector<Request> requests;
    const QString name = lastComponent(filePath);
    if (name.isEmpty())
        return requests;
    int ordinal = 0;
    for (const SelectedVersion& version : versions) {
        // Counted before the skip, so the number is the row's place in the list given: if the
        // first has no path, the second is still "version 2".
        ++ordinal;
        if (version.versionPath.isEmpty())
            continue;
        requests.push_back({Request::Kind::Version, version.versionPath, directory,
                            versionFileName(name, version.timestamp, ordinal)});
    }
    return requests;
}

} // namespace restorerequests
