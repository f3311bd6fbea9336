#pragma once

#include <QObject>
#include <QPointer>

#include <cstdint>
#include <memory>
#include <vector>

class QSNeoOperationPerformer;
class QSNeoPerformerBrowserServices;
class QSNeoQuarnSpaceController;
class QSNeoSpaceSharedConfig;
class QSyncClient;
class SpaceItemMenu;

// The file-space browser as the tray application holds it: at most one
// window, made when first shown and let go when the user closes it; its
// services on the file-space client and performer; the performer's
// announcements of the sync service's operations and of the server's changes
// passed to the window while it is open.
//
// With an item menu, a right-click in any of the window's views opens that
// menu for the clicked items, the menu follows the folder the window shows,
// and what the menu asks of the window (open a folder, rename in place, share
// by e-mail) reaches the open window.
class QSNeoSpaceBrowser : public QObject {
    Q_OBJECT
public:
    // The item menu, when given, must outlive this.
    QSNeoSpaceBrowser(QSyncClient& client, QSNeoOperationPerformer& performer, QSNeoSpaceSharedConfig& config,
                      SpaceItemMenu* itemMenu = nullptr, QObject* parent = nullptr);
    ~QSNeoSpaceBrowser() override;

    // Shows the window, making it first when there is none; brings it forward otherwise.
    QSNeoQuarnSpaceController* show();
    QSNeoQuarnSpaceController* window() const;
    // Closes the window, if open (a sign-out).
    void close();

signals:
    // The window the user has open shows another folder.
    void currentPathChanged(const QString& path);

private:
    void followItemMenu();
    void connectItemMenu(QSNeoQuarnSpaceController* window);

    QSNeoOperationPerformer& m_performer;
    QSNeoSpaceSharedConfig& m_config;
    std::unique_ptr<QSNeoPerformerBrowserServices> m_services;
    SpaceItemMenu* m_itemMenu;
    QPointer<QSNeoQuarnSpaceController> m_window;
    std::vector<std::uint64_t> m_menuObservers;
};
