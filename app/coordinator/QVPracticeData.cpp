/*
 * Works out which folders hold the practice data by reading the disk and changing nothing. The
 * volume is looked up under the mount folders, the newest preferences file is searched below a
 * database folder, and two paths are derived from it. Failures come back as an empty optional or
 * map, without a log line.
 */
#include "app/coordinator/QVPracticeData.h"

#include "app/practicedata/PracticeDataVolume.h"
#include "platform/values/PropertyList.h"

#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFileInfo>

namespace {

const QString kBackupsKey = QStringLiteral("Backups");
const QString kDestinationKey = QStringLiteral("DestinationPath");
const QString kAttachmentsPath = QStringLiteral("/Data/Attachments");
const QString kRoot = QStringLiteral("/");

} // namespace

QStringList QVPracticeData::defaultMountFolders()
{
    return practicedatavolume::mountFolders(qEnvironmentVariable("USER"));
}

// The first mount folder that holds the volume wins, so the order of the list decides when several
// do.
std::optional<QString> QVPracticeData::findVolume(const QStringList& mountFolders)
{
    for (const QString& folder : mountFolders) {
        const QFileInfo volume(QDir(folder).filePath(kVolumeName));
        if (volume.isDir())
            return volume.absoluteFilePath();
    }
    return std::nullopt;
}

std::optional<QString> QVPracticeData::findPreferencesFile(const QString& databaseFolder)
{
    std::optional<QString> newest;
    QDateTime newestTime;
    // The search descends into real subfolders but does not follow symbolic links to folders.
    QDirIterator files(databaseFolder, {kPreferencesFileName}, QDir::Files, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        const QFileInfo file(files.next());
        // The comparison is strict, so of files with equal times the first one met is kept: 10:00,
        // 12:00, 12:00 gives the second.
        if (!newest || file.lastModified() > newestTime) {
            newest = file.absoluteFilePath();
            newestTime = file.lastModified();
        }
    }
    return newest;
}

QVariantMap QVPracticeData::macpracticePath(const QString& databaseFolder)
{
    const std::optional<QString> preferences = findPreferencesFile(databaseFolder);
    if (!preferences)
        return {};
    const QVariant root = platform::PropertyList::readFile(*preferences);
    if (root.typeId() != QMetaType::QVariantMap)
        return {};
    const QVariantList backups = root.toMap().value(kBackupsKey).toList();
    if (backups.isEmpty())
        return {};
    // Only the last entry of the list counts. The type is tested because toString() would also
    // turn a number into text; a missing key fails the same test.
    const QVariant destination = backups.last().toMap().value(kDestinationKey);
    if (destination.typeId() != QMetaType::QString || destination.toString().isEmpty())
        return {};
    // The attachments folder is derived from where the preferences file lies:
    // /db/x/BackupPreferences.plist gives /db/x/Data/Attachments. Neither folder is checked for
    // existence.
    const QString attachments = QDir::cleanPath(QFileInfo(*preferences).absolutePath() + kAttachmentsPath);
    return {{kInclusionsKey, QStringList{QDir::cleanPath(destination.toString()), attachments}}};
}

QStringList QVPracticeData::parentFolders(const QString& folder)
{
    QStringList parents;
    QString current = QFileInfo(QDir::cleanPath(folder)).path();
    // "/" and "." are their own parents, so without these tests the loop would not end. "/m/a/b"
    // gives "/m/a", then "/m"; the work is done on the text alone.
    while (current != kRoot && !current.isEmpty() && current != QStringLiteral(".")) {
        parents << current;
        current = QFileInfo(current).path();
    }
    return parents;
}
