#pragma once

#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <functional>
#include <optional>
#include <vector>

// The decisions of a restore run, apart from the window and the service so
// that they are tested as tables: which folder is proposed, and which request
// each selected item becomes.
namespace restorerequests {

// One request to the restore service.
struct Request {
    enum class Kind { Download, Undelete, Version };
    Kind kind = Kind::Download;
    QString path;        // the item's path in the backup, or the version's path
    QString directory;   // the folder it goes into
    QString fileName;    // the name a version is written under
    bool operator==(const Request&) const = default;
};

// One row of the versions list that the user selected.
struct SelectedVersion {
    QString versionPath;
    QString timestamp;
};

// The folder proposed for the selection: the default destination when the
// settings turn restoring to the origin off and name one, else the folder
// that holds the first selected item; nothing for an empty selection.
std::optional<QString> proposedDestination(const QVariantMap& backupSettings, const QStringList& selection);

// The folder an item lies in ("/" for an item at the top); empty for "" or "/".
QString folderOf(const QString& path);

// Each selected item becomes a download when the service knows it and an
// undelete (which downloads it once its deletion mark is gone) when it does
// not; each item is decided by itself. `knows` asks the service.
std::vector<Request> itemRequests(const QStringList& selection, const QString& directory,
                                  const std::function<bool(const QString& path)>& knows);

// Each selected version of `filePath` becomes a version download named after
// the file and the version's time, so that two versions never take one name;
// a row without a version path contributes nothing.
std::vector<Request> versionRequests(const QString& filePath, const std::vector<SelectedVersion>& versions,
                                     const QString& directory);

// "name (stamp).ext" for the file name and the version's time stamp, with
// characters a file name cannot hold replaced; "name (version N).ext" without one.
QString versionFileName(const QString& fileName, const QString& timestamp, int ordinal);

} // namespace restorerequests
