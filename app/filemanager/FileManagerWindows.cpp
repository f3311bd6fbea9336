/*
 * Opens the windows that a file manager asks for from another program: sharing an item by email,
 * or choosing a remote folder to move, copy or sync to. The local paths are checked against the
 * allowed folders first, and a refusal fails the running bus call and opens nothing. Sharing looks
 * up the remote path on a worker thread and returns to the object's own thread to show its window.
 * The choosers open directly, and a command with both paths as JSON goes out when the user
 * accepts.
 */
#include "app/filemanager/FileManagerWindows.h"

#include "app/browser/QSFileShareByEmailController.h"
#include "app/browser/QSNeoPerformerBrowserServices.h"
#include "app/filemanager/QSFPSavePanel.h"
#include "app/space/QSyncClient.h"

#include "interfaces/FileManagerContract.h"
#include "interfaces/SpaceCommandsProtocol.h"
#include "platform/bus/BusCallContext.h"
#include "platform/log/Log.h"

#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

namespace contract = filemanagercontract;

// The JSON writer escapes quotes and backslashes, which file names may contain; text joined by
// hand would break on them.
QString commandText(const QString& localPath, const QString& remotePath)
{
    const QJsonObject object{{contract::kLocalPathMember, localPath}, {contract::kRemotePathMember, remotePath}};
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

} // namespace

FileManagerWindows::FileManagerWindows(QSyncClient& client, SpaceCommandsProtocol& commands,
                                       QSFPRemoteFolders& folders, QStringList allowedLocalFolders, QObject* parent)
    : QObject(parent),
      m_client(client),
      m_commands(commands),
      m_folders(folders),
      m_allowedLocalFolders(std::move(allowedLocalFolders))
{
    // With one thread, lookups and mails run one after another in the order they were asked for,
    // and a slow one holds up those behind it.
    m_worker.setMaxThreadCount(1);
}

FileManagerWindows::~FileManagerWindows()
{
    // Running jobs use this object and its client, so they have to end before the members go.
    // Results still queued for this object are dropped by Qt together with it.
    m_worker.waitForDone();
    delete m_shareWindow.data();
    delete m_chooser.data();
}

void FileManagerWindows::refuse(const QString& reason)
{
    QV_LOG("Refused a file manager window: %s", qPrintable(reason));
    // This acts on the bus call being handled, so a refusal has to come before the request method
    // returns, ahead of any worker job or dialog.
    platform::BusCallContext::failRunningCall(platform::Error(kErrorDomain, kErrorRefused, reason));
}

std::optional<QStringList> FileManagerWindows::checked(const QStringList& localPaths)
{
    if (localPaths.isEmpty()) {
        refuse(QStringLiteral("The request names no item"));
        return std::nullopt;
    }
    // The first refused path rejects the whole request, so a move of several items is not started
    // for some of them.
    for (const QString& path : localPaths) {
        if (const std::optional<QString> reason = spacecommandjson::localPathRefusal(path, m_allowedLocalFolders)) {
            refuse(*reason);
            return std::nullopt;
        }
    }
    return localPaths;
}

void FileManagerWindows::shareByEmail(const QStringList& localPaths)
{
    // Only the first item is shared; the rest of a longer list is ignored. For an empty list mid()
    // gives an empty list, which checked() refuses, so first() below has an item.
    const std::optional<QStringList> paths = checked(localPaths.mid(0, 1));
    if (!paths)
        return;
    const QString localPath = paths->first();
    const bool isDirectory = QFileInfo(localPath).isDir();
    // The lookup may connect to the service first: off the UI thread.
    m_worker.start([this, localPath, isDirectory] {
        const std::optional<QString> remotePath = m_client.remotePathOfLocalSyncPath(localPath);
        // Queued to this object and so run in its thread, where widgets may be created. The values
        // are captured by copy, since the request has returned by then.
        QMetaObject::invokeMethod(this, [this, localPath, isDirectory, remotePath] {
            showShareWindow(localPath, isDirectory, remotePath);
        }, Qt::QueuedConnection);
    });
}

// Runs once the lookup has answered. Without a remote path, or with "/", the window explains why
// the item cannot be shared and offers no sending.
void FileManagerWindows::showShareWindow(const QString& localPath, bool isDirectory,
                                         const std::optional<QString>& remotePath)
{
    // The window is given this callable in place of the client: it passes on the addresses and
    // learns the outcome through done.
    const auto send = [this](const QString& path, bool folder, const QStringList& emails,
                             std::function<void(bool)> done) { sendShare(path, folder, emails, std::move(done)); };
    auto* window = new QSFileShareByEmailController(send, QSNeoPerformerBrowserServices::storedShareAddressBook());
    window->setAttribute(Qt::WA_DeleteOnClose);
    connect(window, &QSFileShareByEmailController::shared, this, &QSNeoPerformerBrowserServices::storeShareRecipients);
    // An item outside every sync folder has no remote path: never sent with an empty one.
    if (remotePath && *remotePath != QStringLiteral("/"))
        window->shareFile({{QSFileShareByEmailController::kRemotePathKey, *remotePath},
                           {QSFileShareByEmailController::kIsDirKey, isDirectory}});
    else
        window->shareUnavailable(localPath, isDirectory,
                                 tr("It is not in a folder that syncs with Quarn Space, so it cannot be shared."));
    m_shareWindow = window;
    present(window);
    emit shareWindowShown(window);
}

void FileManagerWindows::sendShare(const QString& remotePath, bool isDirectory, const QStringList& emails,
                                   std::function<void(bool)> done)
{
    m_worker.start([this, remotePath, isDirectory, emails, done] {
        const bool sent = m_client.sendSharingFileByEmail(remotePath, isDirectory, emails);
        // The addresses stay out of the log.
        QV_LOG(sent ? "Email sent succesfully" : "Email sent failed");
        // The outcome is handed back in this object's thread, not on the worker.
        QMetaObject::invokeMethod(this, [done, sent] { done(sent); }, Qt::QueuedConnection);
    });
}

void FileManagerWindows::moveToSpace(const QStringList& localPaths)
{
    chooseForArchive(Destination::MoveToSpace, localPaths);
}

void FileManagerWindows::copyToSpace(const QStringList& localPaths)
{
    chooseForArchive(Destination::CopyToSpace, localPaths);
}

void FileManagerWindows::chooseForArchive(Destination destination, const QStringList& localPaths)
{
    const std::optional<QStringList> paths = checked(localPaths);
    if (!paths)
        return;
    QSFPSavePanel* chooser = showChooser();
    chooser->setForArchive(*paths);
    // Cancelling sends nothing. On acceptance each path becomes a command of its own with the same
    // folder, so three items give three commands. The paths are copied because the request is long
    // over by then.
    connect(chooser, &QDialog::accepted, this, [this, chooser, destination, paths = *paths] {
        const QString folder = chooser->selectedPath();
        for (const QString& path : paths) {
            if (destination == Destination::MoveToSpace)
                m_commands.kQFinderSyncDMoveToSpace(commandText(path, folder));
            else
                m_commands.kQFinderSyncDCopyToSpace(commandText(path, folder));
        }
    });
    present(chooser);
}

void FileManagerWindows::startSync(const QStringList& localPaths)
{
    const std::optional<QStringList> paths = checked(localPaths.mid(0, 1));
    if (!paths)
        return;
    const QString folder = paths->first();
    // Tested before the chooser opens, so that the caller still gets the refusal as the answer to
    // its call.
    if (!QFileInfo(folder).isDir()) {
        refuse(QStringLiteral("Only a folder can be kept in sync"));
        return;
    }
    QSFPSavePanel* chooser = showChooser();
    chooser->setForSync(folder);
    // The chosen folder is read on acceptance, since the selection can change while the chooser is
    // open.
    connect(chooser, &QDialog::accepted, this, [this, chooser, folder] {
        m_commands.kQFinderSyncRUverStart(commandText(folder, chooser->selectedPath()));
    });
    present(chooser);
}

QSFPSavePanel* FileManagerWindows::showChooser()
{
    auto* chooser = new QSFPSavePanel(m_folders);
    // The chooser has no parent. It deletes itself when closed, and m_chooser lets the destructor
    // delete the latest one if it is still open.
    chooser->setAttribute(Qt::WA_DeleteOnClose);
    m_chooser = chooser;
    return chooser;
}

void FileManagerWindows::present(QWidget* window)
{
    // Asked for from another program: the window comes to the front.
    window->show();
    window->raise();
    window->activateWindow();
}
