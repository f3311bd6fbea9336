/*
 * Connects the clone menu to the actions behind it. Menu signals lead to functions supplied in the
 * dependencies, and clone events become texts that are logged and passed to the notifier. The task
 * list is filled once at construction and afterwards only when reloadTasks is called.
 */
#include "agents/clone-menu/CloneAgent.h"

#include "agents/clone-menu/CloneAgentMenu.h"

#include "core/clonetasks/CloneTaskStore.h"
#include "interfaces/Notifications.h"
#include "platform/log/Log.h"

#include <utility>

// The menu and the store are used through plain pointers and must outlive their use here. The
// supplied functions are called without a check, so each one must be set.
CloneAgent::CloneAgent(CloneAgentMenu* menu, Dependencies dependencies, QObject* parent)
    : QObject(parent), m_menu(menu), m_deps(std::move(dependencies))
{
    connect(m_menu, &CloneAgentMenu::openApplicationRequested, this, &CloneAgent::openApplication);
    connect(m_menu, &CloneAgentMenu::newTaskRequested, this, &CloneAgent::createNewTask);
    connect(m_menu, &CloneAgentMenu::taskSelected, this,
            [](const QString& id) { QV_LOG("Selected Task %s", qPrintable(id)); });
    connect(m_menu, &CloneAgentMenu::startAtLoginToggled, this, [this](bool on) { m_deps.setStartAtLogin(on); });
    connect(m_menu, &CloneAgentMenu::quitRequested, this, &CloneAgent::quitAgent);
    // Shows the stored choice without writing it back, as the menu's setter does not emit the
    // toggle signal.
    m_menu->setStartAtLogin(m_deps.startAtLogin());
    reloadTasks();
}

void CloneAgent::reloadTasks() { m_menu->setTasks(m_deps.store->getAll()); }

void CloneAgent::cloneEvent(cloneeventtexts::Event event, const QVariantMap& info)
{
    // An event with an empty map yields no text, so it is neither logged nor notified.
    const std::optional<cloneeventtexts::Text> text = cloneeventtexts::textFor(event, info);
    if (!text)
        return;
    QV_LOG("%s: %s", qPrintable(text->title), qPrintable(text->body));
    m_deps.notify(*text);
}

void CloneAgent::openApplication()
{
    if (!m_deps.launchApplication())
        QV_WARNING("The clone application could not be started");
}

void CloneAgent::createNewTask()
{
    // The request is posted only after a successful launch, as otherwise there would be no
    // application to receive it.
    if (m_deps.launchApplication())
        m_deps.postToApplication(sharednotifications::kCloneCreateNewTask);
    else
        QV_WARNING("The clone application could not be started");
}

void CloneAgent::quitAgent()
{
    // The scheduler is stopped before the agent is asked to quit, while the agent is still
    // running.
    m_deps.stopScheduler();
    m_deps.quit();
}
