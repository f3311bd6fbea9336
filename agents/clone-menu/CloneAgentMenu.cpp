/*
 * Builds the menu once and turns clicks into signals, leaving the actions to the owner. Only the
 * task submenu is rebuilt later.
 */
#include "agents/clone-menu/CloneAgentMenu.h"

#include <QAction>

CloneAgentMenu::CloneAgentMenu(QWidget* parent) : QMenu(parent), m_tasks(new QMenu(QStringLiteral("Tasks"), this))
{
    addAction(QStringLiteral("Open QuarnDrive Clone"), this, &CloneAgentMenu::openApplicationRequested);
    addAction(QStringLiteral("New Clone Task…"), this, &CloneAgentMenu::newTaskRequested);
    addSeparator();
    m_tasks->setObjectName(QStringLiteral("tasks"));
    addMenu(m_tasks);
    addSeparator();
    m_startAtLogin = addAction(QStringLiteral("Start at Login"));
    m_startAtLogin->setCheckable(true);
    // toggled fires on every change of the check mark, including changes made by code, which is
    // why setStartAtLogin blocks it.
    connect(m_startAtLogin, &QAction::toggled, this, &CloneAgentMenu::startAtLoginToggled);
    addAction(QStringLiteral("Quit QuarnDrive Clone"), this, &CloneAgentMenu::quitRequested);
}

void CloneAgentMenu::setTasks(const QList<CloneTaskData>& tasks)
{
    m_tasks->clear();
    for (const CloneTaskData& task : tasks) {
        // The lambda outlives the loop, so it keeps its own copy of the id. Tasks with equal names
        // still report different ids.
        const QString id = task.taskId;
        m_tasks->addAction(task.task_name, this, [this, id] { emit taskSelected(id); });
    }
}

void CloneAgentMenu::setStartAtLogin(bool on)
{
    // Without the blocker, showing the stored state would look like a user's choice and be sent to
    // the owner. Signals resume when the function returns.
    const QSignalBlocker quiet(m_startAtLogin);
    m_startAtLogin->setChecked(on);
}
