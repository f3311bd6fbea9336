// The follow-up of the sync service's operation announcements and the
// service-gone alert.
#include "app/space/QSNeoOperationPerformer.h"

#include "app/space/QSNeoLocalItems.h"
#include "app/space/QSNeoSpacePaths.h"

#include "core/sync/QVSyncOperation.h"
#include "interfaces/SyncContract.h"
#include "platform/log/Log.h"

#include <QApplication>
#include <QDesktopServices>
#include <QFile>
#include <QFileInfo>
#include <QMessageBox>
#include <QMimeDatabase>
#include <QProcess>
#include <QUrl>

using namespace qsneospacepaths;

namespace {

// Kinds a double click would run rather than show: never opened from the
// file space, where anyone who can write to the account can put them.
const QStringList kRunnableTypes{QStringLiteral("application/x-desktop"), QStringLiteral("application/x-executable"),
                                 QStringLiteral("application/x-sharedlib"), QStringLiteral("application/x-shellscript"),
                                 QStringLiteral("application/x-msdownload"), QStringLiteral("application/x-ms-dos-executable")};

// Either test is enough: a script without the execute bit is caught by its type, a file of an
// unlisted type by its bit.
bool isRunnable(const QString& localPath)
{
    const QFileInfo info(localPath);
    // Folders usually carry the execute bit, which there means they can be entered, so they are
    // left to the type test.
    if (info.isExecutable() && !info.isDir())
        return true;
    const QMimeType type = QMimeDatabase().mimeTypeForFile(info);
    for (const QString& runnable : kRunnableTypes) {
        // inherits() also matches types the MIME database derives from a listed one, which a
        // comparison of names would miss.
        if (type.inherits(runnable))
            return true;
    }
    return false;
}

} // namespace

QSNeoOperationPerformer::Dependencies QSNeoOperationPerformer::desktopDependencies()
{
    Dependencies made;
    made.openFile = [](const QString& localPath, const QString& application) {
        // A true result from gtk-launch says that it was started, not that the application opened
        // the file.
        if (application.isEmpty())
            return QDesktopServices::openUrl(QUrl::fromLocalFile(localPath));
        // The application as a desktop entry id, started with the file as its one argument.
        return QProcess::startDetached(QStringLiteral("gtk-launch"), {application, localPath});
    };
    made.moveToTrash = [](const QString& localPath) { return QFile::moveToTrash(localPath); };
    made.showAlert = [](const QString& message) {
        // A QMessageBox needs a QApplication; under a plain QCoreApplication, or with no
        // application object, the message is dropped.
        if (!qobject_cast<QApplication*>(QCoreApplication::instance()))
            return;
        auto* box = new QMessageBox(QMessageBox::Critical, QStringLiteral("QuarnDrive Vask"), message, QMessageBox::Ok);
        box->setAttribute(Qt::WA_DeleteOnClose);
        box->open();
    };
    return made;
}

bool QSNeoOperationPerformer::openChecked(const QString& localPath, const QString& application)
{
    if (isRunnable(localPath)) {
        QV_LOG("A program in the file space is not started from it: %s", qPrintable(localPath));
        return false;
    }
    return m_dependencies.openFile && m_dependencies.openFile(localPath, application);
}

// Works on its own copy, so the caller keeps the exact paths. If packageRootOfPath() gives /a/P
// for both /a/P/x and /a/P/y, a rename from x to y comes out with /a/P as both paths. An operation
// on the package itself passes unchanged.
QSNeoItemOperation QSNeoOperationPerformer::shownOnPackage(QSNeoItemOperation operation)
{
    const std::optional<QString> package = packageRootOfPath(operation.path);
    if (package && *package != operation.path) {
        operation.path = *package;
        operation.additionalPath = packageRootOfPath(operation.additionalPath).value_or(QString());
    }
    return operation;
}

void QSNeoOperationPerformer::onOperationStarted(const QVariantMap& userInfo)
{
    const auto operation = QSNeoItemOperation::fromDictionary(userInfo.value(synccontract::kOperationKey).toMap());
    emit operationStarted(shownOnPackage(operation));
}

void QSNeoOperationPerformer::onOperationCompleted(const QVariantMap& userInfo)
{
    const auto operation = QSNeoItemOperation::fromDictionary(userInfo.value(synccontract::kOperationKey).toMap());
    // The follow-up comes first and gets the exact paths: with the package path, deleting one file
    // inside would remove the local copies of the whole package. Listeners thus hear of a move or
    // removal after it was tried here.
    followUpCompletion(operation);
    emit operationCompleted(shownOnPackage(operation));
}

void QSNeoOperationPerformer::onRemoteSnapshotChanged(const QVariantMap& userInfo)
{
    emit remoteSnapshotUpdated(userInfo.value(synccontract::kUpdatesKey).toList());
}

void QSNeoOperationPerformer::followUpCompletion(const QSNeoItemOperation& operation)
{
    if (!operation.successful)
        return;
    switch (operation.type) {
    case QVSyncOperation::kTypeSync:
        if (operation.isDownload())
            openFetchedFile(operation);
        break;
    case QVSyncOperation::kTypeRename:
    case QVSyncOperation::kTypeRestore:
        moveLocalCopies(operation.path, operation.additionalPath);
        break;
    case QVSyncOperation::kTypeDelete:
        removeLocalCopies(operation.path);
        break;
    default:
        break;
    }
}

void QSNeoOperationPerformer::openFetchedFile(const QSNeoItemOperation& operation)
{
    const QVariantMap& options = operation.options;
    if (options.value(kSpaceOperationKey).toString() != kSpaceOperationOpen)
        return;
    const QString fetched = operation.additionalPath;
    const QString toOpen = options.contains(kFileToOpenKey) ? options.value(kFileToOpenKey).toString() : fetched;
    // Only the cache copy of the item the service fetched: the announcement
    // names paths, and nothing else on disk is opened because of it.
    const std::optional<QString> cacheCopy = cachePathForRemotePath(operation.path);
    // With the cache copy of /a/b.txt at C/a/b.txt, the announcement passes only if its additional
    // path is C/a/b.txt and the file to open, when named, is the same string.
    if (toOpen != fetched || !cacheCopy || *cacheCopy != fetched)
        return;
    // toString() would turn a number into text as well, so only a real string counts; anything
    // else leaves the name empty, which picks the default application.
    const QVariant openWith = options.value(kOpenWithKey);
    const QString application = openWith.typeId() == QMetaType::QString ? openWith.toString() : QString();
    // The type check may read the file, so it runs on a worker, with the strings captured by value
    // because the operation may be gone by then.
    m_workers.start([this, fetched, application] { openChecked(fetched, application); });
}

// Runs the same steps for the cache and for the thumbnails, independently: an item may have a
// thumbnail but no cached file, and a missing source or path skips only its own move.
void QSNeoOperationPerformer::moveLocalCopies(const QString& from, const QString& to)
{
    // Synced copies are the service's to move; the cache and thumbnails are ours.
    for (const auto& pathOf : {&QSNeoOperationPerformer::cachePathForRemotePath,
                               &QSNeoOperationPerformer::thumbnailPathForRemotePath}) {
        const std::optional<QString> source = (this->*pathOf)(from);
        const std::optional<QString> target = (this->*pathOf)(to);
        if (source && target && QFileInfo::exists(*source))
            QSNeoLocalItems::moveItem(*source, *target);
    }
}

void QSNeoOperationPerformer::removeLocalCopies(const QString& remotePath)
{
    for (const auto& pathOf : {&QSNeoOperationPerformer::cachePathForRemotePath,
                               &QSNeoOperationPerformer::thumbnailPathForRemotePath}) {
        const std::optional<QString> local = (this->*pathOf)(remotePath);
        // The root stands for the cache and thumbnail folders themselves; without this test
        // removeItem() would be given the whole folder.
        if (local && remotePath != QStringLiteral("/") && QFileInfo::exists(*local))
            QSNeoLocalItems::removeItem(*local);
    }
}

void QSNeoOperationPerformer::onServiceGone()
{
    // The bus starts the service again on the next call; only a service
    // that cannot be started is worth the user's attention.
    m_workers.start([this] {
        if (m_client.connect())
            return;
        // Back on the performer's own thread, m_alertShown needs no lock and the alert may create
        // widgets.
        QMetaObject::invokeMethod(this, [this] {
            emit serviceUnavailable();
            // The signal goes out after each failed attempt, the alert only after the first: three
            // failures give three signals and one message.
            if (m_alertShown)
                return;
            m_alertShown = true;
            if (m_dependencies.showAlert)
                m_dependencies.showAlert(kServiceGoneMessage);
        }, Qt::QueuedConnection);
    });
}
