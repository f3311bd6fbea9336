#pragma once

#include "app/browser/QSFileShareByEmailController.h"
#include "app/filemanager/QSFPSavePanel.h"
#include "app/space/SpaceCommandJson.h"

#include "interfaces/SpaceWindowsProtocol.h"

#include <QObject>
#include <QPointer>
#include <QThreadPool>

#include <optional>

class QSFPRemoteFolders;
class QSyncClient;
class SpaceCommandsProtocol;

// The windows the file manager's extension asks the tray application for,
// served on the session bus by SpaceWindowsBusAdaptor (only to processes of
// this user). A request's local paths are checked first (clean, absolute,
// existing, in the home or mount folders; a folder to start syncing); a
// refused request ends the call with an error saying why and shows nothing.
// A checked one shows its window and returns: the share window for an item
// of a sync folder (an item outside every sync folder is named and cannot be
// sent), or the remote-folder chooser, whose OK hands one checked command
// per item to the file manager commands (SpaceCommandsProtocol). Waits for
// the sync service run on a worker thread. UI thread.
class FileManagerWindows : public QObject, public SpaceWindowsProtocol {
    Q_OBJECT
public:
    static constexpr int kErrorRefused = 1;
    static inline const QString kErrorDomain = QStringLiteral("SpaceWindows");

    FileManagerWindows(QSyncClient& client, SpaceCommandsProtocol& commands, QSFPRemoteFolders& folders,
                       QStringList allowedLocalFolders = spacecommandjson::defaultAllowedLocalFolders(),
                       QObject* parent = nullptr);
    ~FileManagerWindows() override;

    void shareByEmail(const QStringList& localPaths) override;
    void moveToSpace(const QStringList& localPaths) override;
    void copyToSpace(const QStringList& localPaths) override;
    void startSync(const QStringList& localPaths) override;

    // The windows shown last, while they are open.
    QSFileShareByEmailController* shareWindow() const { return m_shareWindow; }
    QSFPSavePanel* chooser() const { return m_chooser; }

signals:
    // A share window is shown (its item's remote path looked up first).
    void shareWindowShown(QSFileShareByEmailController* window);

private:
    enum class Destination { MoveToSpace, CopyToSpace };

    std::optional<QStringList> checked(const QStringList& localPaths);
    void refuse(const QString& reason);
    void chooseForArchive(Destination destination, const QStringList& localPaths);
    void showShareWindow(const QString& localPath, bool isDirectory, const std::optional<QString>& remotePath);
    void sendShare(const QString& remotePath, bool isDirectory, const QStringList& emails,
                   std::function<void(bool)> done);
    QSFPSavePanel* showChooser();
    void present(QWidget* window);

    QSyncClient& m_client;
    SpaceCommandsProtocol& m_commands;
    QSFPRemoteFolders& m_folders;
    QStringList m_allowedLocalFolders;
    QThreadPool m_worker;
    QPointer<QSFileShareByEmailController> m_shareWindow;
    QPointer<QSFPSavePanel> m_chooser;
};
