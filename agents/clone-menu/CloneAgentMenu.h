#pragma once

#include "core/clonetasks/CloneTaskData.h"

#include <QList>
#include <QMenu>

class QAction;

// The clone agent's menu: the commands that open the clone application, the
// "Tasks" submenu with one item per clone task in the store's order, the
// start-at-login switch and Quit. The owner connects the command signals.
class CloneAgentMenu : public QMenu {
    Q_OBJECT
public:
    explicit CloneAgentMenu(QWidget* parent = nullptr);

    // Replaces the items of the "Tasks" submenu.
    void setTasks(const QList<CloneTaskData>& tasks);
    void setStartAtLogin(bool on);

    QMenu* tasksMenu() const { return m_tasks; }

signals:
    void openApplicationRequested();
    void newTaskRequested();
    void taskSelected(const QString& taskId);
    void startAtLoginToggled(bool on);
    void quitRequested();

private:
    QMenu* m_tasks;
    QAction* m_startAtLogin;
};
