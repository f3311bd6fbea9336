#pragma once

#include "app/tray/QVNeoAppDelegateWindows.h"

#include <memory>

class QSNeoOperationPerformer;
class QSNeoSpaceBrowser;
class QSNeoSpaceSharedConfig;
class QSyncClient;
class SpaceItemMenu;
class QVAccountApi;
class TrayRemoteTaskServices;

// The tray application put together: the delegate with its windows, the
// account side of the service API answering the start-up levels, the
// server's remote tasks answered through the shared backup service client,
// and the file space's client side (made on first use, so a start that
// never touches the file space neither starts the sync service nor writes
// its settings).
// The program builds one; so do tests that run the whole application in
// their own process.
class TrayApplication {
public:
    // The dependencies' backup client is made here when none is given.
    explicit TrayApplication(QVNeoAppDelegateWindows::Dependencies dependencies);
    // Runs close() when it has not run.
    ~TrayApplication();
    TrayApplication(const TrayApplication&) = delete;
    TrayApplication& operator=(const TrayApplication&) = delete;

    QVNeoAppDelegateWindows& delegate() { return *m_delegate; }
    // The file space: the one sync service client, its settings and the
    // performer (on the main thread; made on first use, gone with close()).
    QSyncClient& spaceClient();
    QSNeoSpaceSharedConfig& spaceConfig();
    QSNeoOperationPerformer& spacePerformer();
    // The file space's browser window, shown when the user asks for the file
    // space (the Space pane's Open link); its views open spaceMenu().
    QSNeoSpaceBrowser& spaceBrowser();
    // The menu of file-space items, for every view that shows them.
    SpaceItemMenu& spaceMenu();

    // Ends the start-up work, then the account calls; the windows stay until
    // this object goes.
    void close();

private:
    // The Space pane of the main window, on the one sync service client.
    QVSpaceNeoController* makeSpacePane();

    std::unique_ptr<TrayRemoteTaskServices> m_taskServices;
    std::unique_ptr<QVAccountApi> m_accountApi;
    std::unique_ptr<QSyncClient> m_spaceClient;
    std::unique_ptr<QSNeoSpaceSharedConfig> m_spaceConfig;
    std::unique_ptr<QSNeoOperationPerformer> m_spacePerformer;
    std::unique_ptr<SpaceItemMenu> m_spaceMenu;
    std::unique_ptr<QSNeoSpaceBrowser> m_spaceBrowser;
    std::unique_ptr<QVNeoAppDelegateWindows> m_delegate;
};
