/*
 * Keeps a single browser window between show() and its closing, and wires it to the performer and
 * the item menu. The first show() builds the window, connects it and loads it; later calls reuse
 * it through m_window, a QPointer that turns null once the window is deleted. The menu's requests
 * take another route: they are registered once in the constructor and look at m_window when they
 * arrive, so they serve whichever window is open then.
 */
#include "app/browser/QSNeoSpaceBrowser.h"

#include "app/browser/QSNeoPerformerBrowserServices.h"
#include "app/browser/QSNeoQuarnSpaceController.h"
#include "app/space/QSNeoOperationPerformer.h"
#include "app/space/SpaceItemMenu.h"

#include "platform/notify/NotificationCenter.h"

QSNeoSpaceBrowser::QSNeoSpaceBrowser(QSyncClient& client, QSNeoOperationPerformer& performer,
                                     QSNeoSpaceSharedConfig& config, SpaceItemMenu* itemMenu, QObject* parent)
    : QObject(parent),
      m_performer(performer),
      m_config(config),
      m_services(std::make_unique<QSNeoPerformerBrowserServices>(client, performer, config)),
      m_itemMenu(itemMenu)
{
    if (m_itemMenu)
        followItemMenu();
}

QSNeoSpaceBrowser::~QSNeoSpaceBrowser()
{
    // The observers capture this, so they must be gone before the object is.
    for (const std::uint64_t token : m_menuObservers)
        platform::NotificationCenter::defaultCenter().removeObserver(token);
    // The window has no parent and was given *m_services by reference, so it has to go before the
    // members do; deleting null does nothing.
    delete m_window.data();
}

// The menu's requests come as the process's notifications, posted on the
// window's thread; they act on the window that is open, if any.
void QSNeoSpaceBrowser::followItemMenu()
{
    auto& center = platform::NotificationCenter::defaultCenter();
    m_menuObservers.push_back(center.addObserver(
        SpaceItemMenu::kRootPathChanged, QVariant(), [this](const platform::Notification& note) {
            // toString() would also convert other types, such as numbers, so anything but a real
            // string is ignored.
            if (m_window && note.object.typeId() == QMetaType::QString)
                m_window->rootPathChanged(note.object.toString());
        }));
    m_menuObservers.push_back(center.addObserver(
        SpaceItemMenu::kFileRename, QVariant(), [this](const platform::Notification& note) {
            if (m_window)
                m_window->fileRename(note.object.toStringList());
        }));
    m_menuObservers.push_back(center.addObserver(
        SpaceItemMenu::kFileShareByEmail, QVariant(), [this](const platform::Notification& note) {
            if (m_window)
                m_window->fileShareByEmail(note.object.toStringList());
        }));
}

void QSNeoSpaceBrowser::connectItemMenu(QSNeoQuarnSpaceController* window)
{
    // The signal below reports later changes, so the menu is first given the folder shown now, or
    // an empty string if there is none.
    m_itemMenu->setCurrentPath(window->currentPath().value_or(QString()));
    connect(window, &QSNeoQuarnSpaceController::menuRequested, m_itemMenu, &SpaceItemMenu::popupForItems);
    connect(window, &QSNeoQuarnSpaceController::currentPathChanged, m_itemMenu, &SpaceItemMenu::setCurrentPath);
}

QSNeoQuarnSpaceController* QSNeoSpaceBrowser::show()
{
    if (!m_window) {
        m_window = new QSNeoQuarnSpaceController(*m_services, m_config);
        // Closing deletes the window, which clears m_window and lets the next show() build a new
        // one.
        m_window->setAttribute(Qt::WA_DeleteOnClose);
        QSNeoQuarnSpaceController* window = m_window;
        // With the window as receiver, these connections end when it is deleted.
        connect(&m_performer, &QSNeoOperationPerformer::operationStarted, window,
                &QSNeoQuarnSpaceController::operationStarted);
        connect(&m_performer, &QSNeoOperationPerformer::operationCompleted, window,
                &QSNeoQuarnSpaceController::applyCompletedOperation);
        connect(&m_performer, &QSNeoOperationPerformer::remoteSnapshotUpdated, window,
                &QSNeoQuarnSpaceController::applyRemoteSnapshotUpdates);
        connect(window, &QSNeoQuarnSpaceController::currentPathChanged, this, &QSNeoSpaceBrowser::currentPathChanged);
        if (m_itemMenu)
            connectItemMenu(window);
        // Loading comes last, so whatever it announces already has its listeners.
        window->loadWindow();
    }
    m_window->show();
    m_window->raise();
    m_window->activateWindow();
    return m_window;
}

QSNeoQuarnSpaceController* QSNeoSpaceBrowser::window() const
{
    return m_window;
}

void QSNeoSpaceBrowser::close()
{
    // Deletion on close is deferred to the event loop, so window() may still return the window for
    // a moment.
    if (m_window)
        m_window->close();
}
