// File and folder operations: one synchronous request each, parameters completed with the
// credentials, reply read through the envelope check.
#include "core/server/QSSRemoteServer.h"

#include "core/net/QVQuarnAPIRequestManager.h"
#include "platform/log/Log.h"

#include <QDateTime>

namespace {

// Turns file-system style calls into server requests and their replies into plain results. Most
// methods build a parameter map, send it with postForm or postJSON and take a missing body as
// failure, answered with false or an empty string. The existence check, the SHA-1 query and the
// link lookup build their own request, because they need a time-out and host, a tolerated error
// status or a GET. Output arguments are optional where the code tests them and are filled only
// after an accepted reply. No method here keeps state between calls.
const QString kDeletePath = QStringLiteral("api/1/qss/delete");
const QString kRestorePath = QStringLiteral("api/1/qss/restore");
const QString kMkdirPath = QStringLiteral("api/1/qss/mkdir");
const QString kFileExistsPath = QStringLiteral("api/1/qss/file_exists");
const QString kSetItemAttributesPath = QStringLiteral("api/1/qss/set_item_attributes");
const QString kRenamePath = QStringLiteral("api/1/qss/rename");
const QString kMD5Path = QStringLiteral("api/1/qss/md5");
const QString kSHA1Path = QStringLiteral("api/1/qss/sha1");
const QString kSymlinkPath = QStringLiteral("api/1/qss/symlink");
const QString kUnmarkAsDeletedPath = QStringLiteral("api/2/qss/unmark_as_deleted_in_backup");
const QString kMarkAsDeletedPath = QStringLiteral("api/2/qss/") + QStringLiteral("mark_as_deleted_in_backup");

const QString kFilePathKey = QStringLiteral("filepath");
const QString kDirPathKey = QStringLiteral("dirpath");
const QString kWithParentsKey = QStringLiteral("with_parents");
const QString kMtimeKey = QStringLiteral("mtime");
const QString kSourceKey = QStringLiteral("source");
// Read from the replies to delete and restore. The rename request names its target with the
// different key "destination".
const QString kDestinationPathKey = QStringLiteral("destination_path");
const QString kChecksumKey = QStringLiteral("checksum");
const QString kSymlinkDestinationKey = QStringLiteral("symlink_destination");
const QString kSuccessKey = QStringLiteral("success");
const QString kBodyKey = QStringLiteral("body");
const QString kErrorKey = QStringLiteral("error");

// The existence check answers within this many seconds or counts as failed.
constexpr double kFileExistsTimeout = 33;
constexpr quint64 kHTTPInternalServerError = 500;
constexpr double kMillisecondsPerSecond = 1000.0;

// Dividing by a double keeps the fraction: 1500 ms become 1.5 seconds.
double secondsSince1970(const QDateTime& date)
{
    return double(date.toMSecsSinceEpoch()) / kMillisecondsPerSecond;
}

// The path named by the SHA-1 refusal "File <path> not found".
QString pathOfMissingFile(QString error)
{
    // "File /a/b.txt not found" becomes "/a/b.txt". The result serves a log line only.
    return error.remove(QStringLiteral("File ")).remove(QStringLiteral(" not found"));
}

} // namespace

// Adds the date as fractional seconds since 1970. Without a valid date the key is left out
// altogether, so the request makes no statement about the time instead of naming 1970.
void QSSRemoteServer::addModificationDate(const QVariantMap& attributes, QVariantMap* parameters)
{
    const QDateTime date = attributes.value(NSFileModificationDate).toDateTime();
    if (date.isValid())
        parameters->insert(kMtimeKey, secondsSince1970(date));
}

// ---- Delete, trash, restore --------------------------------------------------------------------

bool QSSRemoteServer::trashFile(const QString& path, QString* trashedFile)
{
    // Trashing uses the same endpoint as deleteFile; the "trash" flag alone makes the difference,
    // so losing it would turn this into a plain delete.
    const std::optional<QVariantMap> body = postForm(
        kDeletePath, parametersWithObjectsAndKeys(QSSParameterList {{path, kFilePathKey}, {true, QStringLiteral("trash")}}));
    if (!body)
        return false;
    // The server chooses the place in the trash and reports it here. A reply without that key
    // gives an empty string, yet the call still counts as successful.
    if (trashedFile)
        *trashedFile = body->value(kDestinationPathKey).toString();
    return true;
}

// The counterpart of trashFile: path names the trashed item, and *originalFile receives the
// location the server reports for the restored one.
bool QSSRemoteServer::restoreFile(const QString& path, QString* originalFile)
{
    const std::optional<QVariantMap> body =
        postForm(kRestorePath, parametersWithObjectsAndKeys(QSSParameterList {{path, kFilePathKey}}));
    if (!body)
        return false;
    if (originalFile)
        *originalFile = body->value(kDestinationPathKey).toString();
    return true;
}

bool QSSRemoteServer::deleteFileWithDeleteType(const QString& path, const QString& deleteType,
                                               const QStringList& versionsPaths, QVariantMap* deletedVersionInfo)
{
    // Goes out as JSON because the list of version paths is a real array there, unlike the single
    // values of the form requests.
    const std::optional<QVariantMap> body = postJSON(kDeletePath, parametersWithObjectsAndKeys(QSSParameterList {
        {path, kFilePathKey},
        {deleteType, QStringLiteral("delete_type")},
        {QVariant(versionsPaths), QStringLiteral("versions_paths")},
    }));
    if (!body)
        return false;
    // Reached only with an accepted body, so a failed delete leaves deletedVersionInfo as the
    // caller passed it.
    copyVersionInfo(*body, deletedVersionInfo);
    return true;
}

// Sends neither a trash flag nor a delete type, which leaves the kind of deletion to the server's
// default. Only the presence of an accepted body counts; its content is not read.
bool QSSRemoteServer::deleteFile(const QString& path)
{
    return postForm(kDeletePath, parametersWithObjectsAndKeys(QSSParameterList {{path, kFilePathKey}})).has_value();
}

// Sends a form, whereas its counterpart markAsDeleted sends JSON. Both hand the reply's version
// details to the caller through copyVersionInfo.
bool QSSRemoteServer::unmarkFromDelete(const QString& path, const QString&, QVariantMap* info)
{
    const std::optional<QVariantMap> body =
        postForm(kUnmarkAsDeletedPath, parametersWithObjectsAndKeys(QSSParameterList {{path, kFilePathKey}}));
    if (!body)
        return false;
    copyVersionInfo(*body, info);
    return true;
}

bool QSSRemoteServer::markAsDeleted(const QString& path, QVariantMap* apiInfo)
{
    const std::optional<QVariantMap> body =
        postJSON(kMarkAsDeletedPath, parametersWithObjectsAndKeys(QSSParameterList {{path, kFilePathKey}}));
    if (!body)
        return false;
    copyVersionInfo(*body, apiInfo);
    return true;
}

// ---- Folders -----------------------------------------------------------------------------------

bool QSSRemoteServer::mkdir(const QString& path, bool withParents)
{
    // The flag is sent as the word "true" or "false", while createDirectoryAtPath passes a boolean
    // under the same key.
    const QString parents = withParents ? QStringLiteral("true") : QStringLiteral("false");
    return postForm(kMkdirPath,
                    parametersWithObjectsAndKeys(QSSParameterList {{path, kDirPathKey}, {parents, kWithParentsKey}}))
        .has_value();
}

// Creates several folders with one request, so there is a single result for the whole list and no
// word on which path failed.
bool QSSRemoteServer::createDirectoriesAtPaths(const QStringList& paths, bool withIntermediateDirectories,
                                               const QVariantMap& attributes, platform::Error*)
{
    // Nothing to create is a success without a request. The test must stay ahead of paths.first(),
    // which requires a non-empty list.
    if (paths.isEmpty())
        return true;
    // The first path takes the usual key and the rest go into a list: "/a", "/b", "/c" become
    // dirpath "/a" and more_paths "/b", "/c". A single path leaves that list empty.
    QVariantMap parameters = parametersWithObjectsAndKeys(QSSParameterList {
        {QVariant(paths.mid(1)), QStringLiteral("more_paths")},
        {paths.first(), kDirPathKey},
        {withIntermediateDirectories, kWithParentsKey},
    });
    addModificationDate(attributes, &parameters);
    return postJSON(kMkdirPath, parameters).has_value();
}

// The single-folder form hands error on to postForm, so a caller who needs the reason for a
// failure should use this one.
bool QSSRemoteServer::createDirectoryAtPath(const QString& path, bool withIntermediateDirectories,
                                            const QVariantMap& attributes, platform::Error* error)
{
    QVariantMap parameters = parametersWithObjectsAndKeys(
        QSSParameterList {{path, kDirPathKey}, {withIntermediateDirectories, kWithParentsKey}});
    addModificationDate(attributes, &parameters);
    return postForm(kMkdirPath, parameters, error).has_value();
}

// ---- Existence and attributes ------------------------------------------------------------------

bool QSSRemoteServer::fileExistsAtPathAdditionalInfo(const QString& path, QVariantMap* info)
{
    const QVariantMap parameters = parametersWithObjectsAndKeys(QSSParameterList {{path, kFilePathKey}});
    const QVNetworkRequestPtr request =
        networkPOSTRequestWithPath(kFileExistsPath, QVNetworkRequestManager::kFormContentType, std::nullopt, parameters);
    request->setTimeout(kFileExistsTimeout);
    // Only this request goes to the main host: the shared manager, and every other request made
    // meanwhile, stay on the configured one.
    const QString mainHost = mainAPIHost();
    if (!mainHost.isEmpty()) {
        // Changes the host in a copy of the URL and sets it back, which keeps the path and the
        // query that were already built. An empty main host skips this, and the request goes to
        // the configured one.
        QUrl url = request->url();
        url.setHost(mainHost);
        request->setUrl(url);
    }
    const std::optional<QVariantMap> body = sendForBody(request);
    // A check that failed and a file that is absent both return false; *info is untouched in the
    // first case and filled in the second.
    if (!body)
        return false;

    const bool exists = body->value(QStringLiteral("exists")).toBool();
    if (!info)
        return exists;
    const bool directory = body->value(QStringLiteral("directory")).toBool();
    const QVariant symlink = body->value(QStringLiteral("symlink"));
    const double mtime = body->value(kMtimeKey).toDouble();
    const quint64 size = body->value(QStringLiteral("size")).toULongLong();
    // The size and the time each appear under two keys, one of this server and one of the file
    // system, so callers of either kind find them. QSSMtime stays in seconds while the date needs
    // milliseconds: 1.5 becomes 1500. Values the reply lacks read as 0.
    QVariantMap existence {
        {QSSIsDirectory, directory},
        {QSSMtime, mtime},
        {QSSSize, size},
        {NSFileSize, size},
        {NSFileModificationDate, QDateTime::fromMSecsSinceEpoch(qint64(mtime * kMillisecondsPerSecond))},
    };
    // Added only if the server sent it, so a caller can tell "not a link" from "not stated".
    if (symlink.isValid())
        existence.insert(QSSIsSymlink, symlink);
    if (body->contains(kSymlinkDestinationKey))
        existence.insert(QSSSymlinkDestination, body->value(kSymlinkDestinationKey));
    // The directory flag is tested first: an item reported as both directory and link is typed as
    // a directory. QSSIsSymlink still shows the link.
    existence.insert(NSFileType, directory        ? NSFileTypeDirectory
                                 : symlink.toBool() ? NSFileTypeSymbolicLink
                                                    : NSFileTypeRegular);
    *info = existence;
    return exists;
}

// Always sends a time, as text with six decimals: 1500 ms give "1.500000", and attributes without
// a valid date under QSSMtime give "0.000000".
bool QSSRemoteServer::setAttributesOfItemAtPath(const QVariantMap& attributes, const QString& path)
{
    const QDateTime date = attributes.value(QSSMtime).toDateTime();
    const QString mtime = QString::asprintf("%f", date.isValid() ? secondsSince1970(date) : 0.0);
    return postForm(kSetItemAttributesPath,
                    parametersWithObjectsAndKeys(QSSParameterList {{path, kFilePathKey}, {mtime, kMtimeKey}}))
        .has_value();
}

// Reads the date from NSFileModificationDate, not QSSMtime, and sends no mtime at all when it is
// not valid.
bool QSSRemoteServer::setAttributesOfItemAtPathError(const QVariantMap& attributes, const QString& path,
                                                     platform::Error*)
{
    QVariantMap parameters = parametersWithObjectsAndKeys(QSSParameterList {{path, kFilePathKey}});
    addModificationDate(attributes, &parameters);
    return postForm(kSetItemAttributesPath, parameters).has_value();
}

bool QSSRemoteServer::moveItemAtPath(const QString& sourcePath, const QString& destinationPath)
{
    return postForm(kRenamePath, parametersWithObjectsAndKeys(QSSParameterList {
                                     {sourcePath, kSourceKey},
                                     {destinationPath, QStringLiteral("destination")},
                                 }))
        .has_value();
}

// ---- Checksums ---------------------------------------------------------------------------------

QString QSSRemoteServer::md5WithFileAtPath(const QString& path)
{
    // An empty string means that no checksum was obtained, whatever the cause.
    const std::optional<QVariantMap> body =
        postForm(kMD5Path, parametersWithObjectsAndKeys(QSSParameterList {{path, kFilePathKey}}));
    return body ? body->value(kChecksumKey).toString() : QString();
}

QString QSSRemoteServer::sha1WithFileAtPath(const QString& path)
{
    const QVariantMap parameters = parametersWithObjectsAndKeys(QSSParameterList {{path, kFilePathKey}});
    const QVNetworkRequestPtr request =
        networkPOSTRequestWithPath(kSHA1Path, QVNetworkRequestManager::kFormContentType, std::nullopt, parameters);
    // The service answers 500 for a file it does not hold: no server fault.
    request->setExpectedErrorStatus(kHTTPInternalServerError);
    const QVNetworkResponsePtr response = send(request);
    // The reply is read directly here, ahead of checkedBody, because the answer for a missing file
    // has to be recognised by its own fields first.
    const QVariantMap reply = response ? response->responseObject().toMap() : QVariantMap();
    const QVariant error = reply.value(kBodyKey).toMap().value(kErrorKey);
    // The service's answer for a file it does not hold yet.
    if (response && response->statusCode() == kHTTPInternalServerError && reply.contains(kSuccessKey)
        && !reply.value(kSuccessKey).toBool() && error.typeId() == QMetaType::QString) {
        QV_LOG("File not in Cloud, Uploading it next %s", qUtf8Printable(pathOfMissingFile(error.toString())));
        return {};
    }
    const std::optional<QVariantMap> body = checkedBody(response);
    return body ? body->value(kChecksumKey).toString() : QString();
}

// ---- Symbolic links ----------------------------------------------------------------------------

bool QSSRemoteServer::createSymbolicLinkAtPath(const QString& path, const QString& destinationPath,
                                               const QVariantMap& options, platform::Error* error)
{
    // The link's own path is sent as the source, and what it points to as "link_destination".
    QVariantMap parameters = parametersWithObjectsAndKeys(
        QSSParameterList {{path, kSourceKey}, {destinationPath, QStringLiteral("link_destination")}});
    const QDateTime date = options.value(NSFileModificationDate).toDateTime();
    // This request carries the time as whole seconds, so 1500 ms are sent as 1, not as the 1.5
    // that addModificationDate would give.
    if (date.isValid())
        parameters.insert(kMtimeKey, qint32(date.toSecsSinceEpoch()));
    return postForm(kSymlinkPath, parameters, error).has_value();
}

// Asks with GET at the endpoint where a POST creates links, so the request method decides between
// reading and creating. An empty string covers a failed request and a reply that names no
// destination.
QString QSSRemoteServer::destinationOfSymbolicLinkAtPath(const QString& path)
{
    const QVariantMap parameters = parametersWithObjectsAndKeys(QSSParameterList {{path, kFilePathKey}});
    const std::optional<QVariantMap> body =
        sendForBody(networkGETRequestWithPath(kSymlinkPath, QVNetworkRequestManager::kFormContentType, parameters));
    return body ? body->value(kSymlinkDestinationKey).toString() : QString();
}
