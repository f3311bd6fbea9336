#include "app/tray/TrayApplication.h"

#include "app/account/QVAccountApi.h"
#include "app/account/QVAccountApiManagers.h"
#include "app/browser/QSNeoSpaceBrowser.h"
#include "app/space/QSNeoOperationPerformer.h"
#include "app/space/QSNeoSpaceSharedConfig.h"
#include "app/space/QSyncClient.h"
#include "app/space/QVSpaceNeoController.h"
#include "app/space/SpaceItemMenu.h"
#include "app/tray/TrayRemoteTaskServices.h"
#include "interfaces/QBackupXPCClient.h"

#include <QPointer>

#include <chrono>

namespace {
constexpr std::chrono::milliseconds kBackupCallTimeout{QVNeoAppDelegateWindows::kBackupCallTimeoutMs};
}

TrayApplication::TrayApplication(QVNeoAppDelegateWindows::Dependencies dependencies)
{
    if (!dependencies.backupClient)
        dependencies.backupClient =
            std::make_shared<QBackupXPCClient>(QString::fromLatin1(QBackupXPCClient::kBusName), kBackupCallTimeout);
    m_taskServices = std::make_unique<TrayRemoteTaskServices>(dependencies.backupClient,
                                                              TrayRemoteTaskServices::CloseSync{}, kBackupCallTimeout);
    // The account calls come first (the delegate's levels call them), and
    // tell the delegate through a guarded pointer once it exists.
    auto windows = std::make_shared<QPointer<QVNeoAppDelegateWindows>>();
    QVAccountApi::Dependencies account;
    account.data = dependencies.data;
    account.services = m_taskServices.get();
    // New account figures reach the account strip on the main thread.
    account.accountInfoUpdated = [windows] {
        if (QVNeoAppDelegateWindows* target = *windows)
            QMetaObject::invokeMethod(target, [target] { target->updateAccountInfo(); }, Qt::QueuedConnection);
    };
    m_accountApi = std::make_unique<QVAccountApi>(account);
    dependencies.accountSteps = m_accountApi.get();
    if (!dependencies.spaceConfig)
        dependencies.spaceConfig = [this] { return &spaceConfig(); };
    if (!dependencies.makeSpacePane)
        dependencies.makeSpacePane = [this] { return makeSpacePane(); };
    m_delegate = std::make_unique<QVNeoAppDelegateWindows>(dependencies);
    *windows = m_delegate.get();
    m_accountApi->attach(m_delegate->coordinator());
    QObject::connect(m_delegate.get(), &QVNeoAppDelegateWindows::spaceBrowserRequested, m_delegate.get(),
                     [this] { spaceBrowser().show(); });
}

QVSpaceNeoController* TrayApplication::makeSpacePane()
{
    QVSpaceNeoController::Dependencies space;
    space.client = &spaceClient();
    QVNeoAppDelegate* coordinator = &m_delegate->coordinator();
    space.startOperationLevel = [coordinator] { return coordinator->startOperationLevel(); };
    return new QVSpaceNeoController(space);
}

TrayApplication::~TrayApplication()
{
    close();
}

QSyncClient& TrayApplication::spaceClient()
{
    if (!m_spaceClient)
        m_spaceClient = std::make_unique<QSyncClient>();
    return *m_spaceClient;
}

QSNeoSpaceSharedConfig& TrayApplication::spaceConfig()
{
    if (!m_spaceConfig) {
        QSyncClient* client = &spaceClient();
        QVAccountApi* account = m_accountApi.get();
        m_spaceConfig = std::make_unique<QSNeoSpaceSharedConfig>(
            [client] { return client->cacheDir(); },
            [account] { return account ? account->managers().credentialParameters() : QVariantMap(); });
    }
    return *m_spaceConfig;
}

QSNeoOperationPerformer& TrayApplication::spacePerformer()
{
    if (!m_spacePerformer)
        m_spacePerformer = std::make_unique<QSNeoOperationPerformer>(spaceClient(), spaceConfig());
    return *m_spacePerformer;
}

QSNeoSpaceBrowser& TrayApplication::spaceBrowser()
{
    if (!m_spaceBrowser)
        m_spaceBrowser =
            std::make_unique<QSNeoSpaceBrowser>(spaceClient(), spacePerformer(), spaceConfig(), &spaceMenu());
    return *m_spaceBrowser;
}

SpaceItemMenu& TrayApplication::spaceMenu()
{
    if (!m_spaceMenu)
        m_spaceMenu = std::make_unique<SpaceItemMenu>(spaceClient(), spacePerformer());
    return *m_spaceMenu;
}

void TrayApplication::close()
{
    // The file space's credentials come from the account calls: it goes
    // first, its window before it, and no link opens it again. The client
    // stays for the Space pane, which goes with the windows.
    QObject::disconnect(m_delegate.get(), &QVNeoAppDelegateWindows::spaceBrowserRequested, nullptr, nullptr);
    m_spaceBrowser.reset();
    m_spaceMenu.reset();
    m_spacePerformer.reset();
    m_spaceConfig.reset();
    // Level work calls the account steps, and the account calls reach the
    // level machine: the level work ends first, then the account calls, then
    // (with this object) the machine.
    m_delegate->coordinator().close();
    m_accountApi.reset();
}
