/*
 * Carries traffic both ways between the restore service and the application. Inbound, a bus
 * notification arrives as a dictionary, is rebuilt into an operation or an update list and goes
 * straight to the delegate set at that moment. Outbound, a request becomes a closure in a
 * one-thread pool, so the caller gets no result from the service. The client is held by reference
 * and used from the pool's thread, so it must outlive this object. Reports arrive only after
 * observeService() has been called.
 */
#include "restore/QROperationPerformer.h"

#include "core/snapshot/FileAttributeKeys.h"
#include "core/util/SettingsValues.h"
#include "interfaces/BackupContract.h"
#include "interfaces/QRestoreServiceName.h"
#include "platform/bus/DistributedNotificationCenter.h"
#include "platform/log/Log.h"
#include "platform/paths/Paths.h"
#include "restore/QNeoRestoreClient.h"

#include <QFileIconProvider>
#include <QFileInfo>
#include <QMimeDatabase>

using namespace settingsvalues;

namespace {

const QString kOperationKey = QStringLiteral("operation");
const QString kUpdatesKey = QStringLiteral("updates");
const QString kStatusKey = QStringLiteral("status");
const QString kRoot = QStringLiteral("/");

// Reads a number that must fit 32 unsigned bits. Anything outside that range becomes 0 instead of
// wrapping round: -1 gives 0 and 4294967296 gives 0, while 4294967295 is kept. A value that is no
// integer also ends as 0.
quint32 unsignedOf(const QVariant& value)
{
    const qint64 number = integerOr(value, 0);
    return number < 0 || number > qint64(std::numeric_limits<quint32>::max()) ? 0 : quint32(number);
}

} // namespace

const QStringList QROperationPerformer::kNotReadyStatuses{
    qbackupstatus::qbackupdStatusNotReady, qbackupstatus::qbackupdStatusBootStrapping,
    qbackupstatus::qbackupdStatusLoadingRemoteSnapshot, qbackupstatus::qbackupdStatusRetrivingRemoteSnapshot};

QROperationPerformer::QROperationPerformer(QNeoRestoreClient& client, QObject* parent)
    : QObject(parent), m_client(client)
{
    // One request at a time keeps them in the order they were asked for.
    m_requests.setMaxThreadCount(1);
}

QROperationPerformer::~QROperationPerformer()
{
    // The observers go before the wait below, because their callbacks hold a bare pointer to this
    // object and must not be registered once it is gone.
    if (!m_observers.isEmpty()) {
        auto& center = platform::DistributedNotificationCenter::defaultCenter();
        for (const quint64 token : std::as_const(m_observers))
            center.removeObserver(token);
    }
    // Queued closures still use this object and its client, so destruction blocks until the last
    // of them has run.
    m_requests.waitForDone();
}

void QROperationPerformer::observeService()
{
    auto& center = platform::DistributedNotificationCenter::defaultCenter();
    // The tokens are kept so that the destructor can unregister the callbacks. A second call would
    // register a further set of three beside the first, so one call per object is enough.
    m_observers << center.addObserver(kQRestoreVaskDDidStartOperaion, QString(),
                                      [this](const platform::Notification& n) { didStartOperation(n.userInfo); });
    m_observers << center.addObserver(kQRestoreVaskDDidCompleteOperaion, QString(),
                                      [this](const platform::Notification& n) { didCompletedOperation(n.userInfo); });
    m_observers << center.addObserver(kQRestoreVaskDRemoteSnapshotUpdated, QString(),
                                      [this](const platform::Notification& n) { remoteSnapshotChanged(n.userInfo); });
}

bool QROperationPerformer::isServiceReady(const std::optional<QVariantMap>& status)
{
    if (!status)
        return false;
    const std::optional<QString> state = stringOf(status->value(kStatusKey));
    // The list names the states that block, so a status text it does not hold counts as ready. A
    // missing status or one that is not text counts as not ready.
    return state && !kNotReadyStatuses.contains(*state);
}

void QROperationPerformer::prepareFolders(const std::optional<QString>& cacheDir, const QString& thumbnailsBasePath)
{
    // A missing cache folder turns into an empty path, which is not absolute and is skipped. A
    // folder that cannot be made is logged and the loop goes on to the next one.
    for (const QString& folder : {cacheDir.value_or(QString()), thumbnailsBasePath}) {
        // A bare name is no place of ours: nothing is made in the working folder.
        if (QFileInfo(folder).isAbsolute() && !platform::paths::ensureFolder(folder))
            QV_LOG("The folder %s cannot be made", qPrintable(folder));
    }
}

void QROperationPerformer::send(std::function<void(QNeoRestoreClient&)> request)
{
    // The closure owns the request, since it runs after this call has returned. Whatever the
    // request captures must therefore be a copy, as in the methods below.
    m_requests.start([this, request = std::move(request)] { request(m_client); });
}

void QROperationPerformer::unmarkDeletedFile(const QString& path, const QString& original)
{
    // The two strings are captured by value because the caller's references may be gone when the
    // worker gets here. Without a connection the request ends quietly.
    send([path, original](QNeoRestoreClient& client) {
        if (client.connect())
            client.service().unmarkDeletedFile(path, original);
    });
}

void QROperationPerformer::downloadFile(const QString& path, const QString& directory)
{
    send([path, directory](QNeoRestoreClient& client) { client.downloadFile(path, directory); });
}

void QROperationPerformer::restoreVersion(const QString& versionPath, const QString& directory,
                                          const QString& originalFileName)
{
    send([=](QNeoRestoreClient& client) { client.restoreVersion(versionPath, directory, originalFileName); });
}

bool QROperationPerformer::deleteFileAndAllVersion(const QString& path)
{
    if (path.isEmpty() || path == kRoot) {
        QV_LOG("Refusing to delete \"%s\" from the backup", qPrintable(path));
        return false;
    }
    send([path](QNeoRestoreClient& client) {
        if (client.connect())
            client.service().deleteFileAndAllVersion(path);
    });
    // True means that the delete was queued, not that the service has carried it out.
    return true;
}

void QROperationPerformer::stopAll()
{
    // The close goes through the same queue, so requests asked earlier are handed over first and
    // later ones come after it.
    send([](QNeoRestoreClient& client) { client.service().close(); });
}

void QROperationPerformer::waitForRequests() { m_requests.waitForDone(); }

// Only a value that is no map gives null. Missing or unfit fields fall back one by one: type and
// direction to 0, the paths to empty text, success to false and the options to an empty map.
QVSyncOperation::Ptr QROperationPerformer::operationFromDictionary(const QVariant& dictionary)
{
    if (!isMap(dictionary))
        return nullptr;
    const QVariantMap info = dictionary.toMap();
    auto operation = QVSyncOperation::create(qint32(unsignedOf(info.value(QStringLiteral("type")))),
                                             qint32(unsignedOf(info.value(QStringLiteral("direction")))));
    operation->setPath(stringOf(info.value(QStringLiteral("path"))).value_or(QString()));
    operation->setAdditionalPath(stringOf(info.value(QStringLiteral("additionalPath"))).value_or(QString()));
    operation->setSuccessful(boolOr(info.value(QStringLiteral("successful")), false));
    const QVariant options = info.value(QStringLiteral("options"));
    operation->setOptions(isMap(options) ? options.toMap() : QVariantMap());
    return operation;
}

// Whole components only: "/x/my.apps/f" lies in no package.
std::optional<QString> QROperationPerformer::packagePath(const QString& path)
{
    if (path.isEmpty())
        return std::nullopt;
    // The leading slash yields an empty first component, which puts the slash back when the parts
    // are joined. If ".app" is among the extensions, "/x/my.app/Contents/f" splits into "", "x",
    // "my.app", "Contents", "f"; the match is at index 2, and the first three parts join to
    // "/x/my.app".
    const QStringList components = path.split(u'/');
    for (const QString& extension : QVSyncOperation::possibleBundleExtensions()) {
        for (qsizetype i = 0; i < components.size(); ++i) {
            if (components[i].endsWith(extension))
                return components.mid(0, i + 1).join(u'/');
        }
    }
    return std::nullopt;
}

// Shared path of the start and completion reports: rebuilds the operation, swaps in the package
// paths for the length of the handler call, then puts the item's own paths back. A delegate that
// needs the package path later has to copy it during the call.
void QROperationPerformer::passOn(const QVariantMap& userInfo, Handler handler)
{
    const QVSyncOperation::Ptr operation = operationFromDictionary(userInfo.value(kOperationKey));
    if (!operation || !m_delegate)
        return;
    const QString path = operation->path();
    const QString additionalPath = operation->additionalPath();
    const std::optional<QString> package = packagePath(path);
    // An operation on the package itself already has the right path and is passed on unchanged,
    // with its additional path intact.
    if (package && *package != path) {
        operation->setPath(*package);
        // An additional path that lies in no package is shown to the delegate as empty.
        operation->setAdditionalPath(packagePath(additionalPath).value_or(QString()));
    }
    (m_delegate->*handler)(*operation);
    operation->setPath(path);
    operation->setAdditionalPath(additionalPath);
}

void QROperationPerformer::didStartOperation(const QVariantMap& userInfo)
{
    passOn(userInfo, &QROperationPerformerDelegate::operationDidStart);
}

void QROperationPerformer::didCompletedOperation(const QVariantMap& userInfo)
{
    passOn(userInfo, &QROperationPerformerDelegate::operationDidComplete);
}

void QROperationPerformer::remoteSnapshotChanged(const QVariantMap& userInfo)
{
    const QVariant updates = userInfo.value(kUpdatesKey);
    if (m_delegate && isList(updates))
        m_delegate->applyRemoteSnapshotUpdates(updates.toList());
}

QIcon QROperationPerformer::iconForFile(const QString& path, const QVariantMap& attributes)
{
    static const QFileIconProvider provider;
    const QFileInfo local(path);
    // An item present on this computer decides by what it is there; the snapshot's attributes
    // count only when nothing exists at the path.
    const bool isFolder = local.exists() ? local.isDir() : attributes.value(NSFileType).toString() == NSFileTypeDirectory;
    if (isFolder)
        return provider.icon(QAbstractFileIconProvider::Folder);
    // Matching by extension needs no file content, so it also works for an item that exists only
    // in the backup.
    const QMimeType type = QMimeDatabase().mimeTypeForFile(local.fileName(), QMimeDatabase::MatchExtension);
    // Falls back from the type's own theme icon to its generic one, then to the provider's plain
    // file icon.
    return QIcon::fromTheme(type.iconName(),
                            QIcon::fromTheme(type.genericIconName(), provider.icon(QAbstractFileIconProvider::File)));
}
