#pragma once

#include "agents/clone-menu/CloneEventTexts.h"

#include <QObject>
#include <QString>
#include <QVariantMap>

#include <functional>

class CloneAgentMenu;
class CloneTaskStore;

// The clone agent's behaviour behind its tray icon: the menu's task list from
// the store (again whenever the clone application announces a change of the
// tasks), a desktop notification for each clone event, the commands that
// start the clone application, the start-at-login choice, and Quit, which also
// stops the clone scheduler. What reaches outside comes in as functions.
class CloneAgent : public QObject {
    Q_OBJECT
public:
    static inline const QString kSchedulerUnit = QStringLiteral("com.veltranic.Cadencer.service");

    struct Dependencies {
        CloneTaskStore* store = nullptr;
        std::function<void(const cloneeventtexts::Text& text)> notify;
        // Starts the clone application (or brings it forward); false when it could not.
        std::function<bool()> launchApplication;
        // Asks a started application to do something (a notification name, after it had time to start).
        std::function<void(const QString& name)> postToApplication;
        std::function<void(bool on)> setStartAtLogin;
        std::function<bool()> startAtLogin;
        std::function<void()> stopScheduler;
        std::function<void()> quit;
    };

    CloneAgent(CloneAgentMenu* menu, Dependencies dependencies, QObject* parent = nullptr);

    void reloadTasks();
    void cloneEvent(cloneeventtexts::Event event, const QVariantMap& info);

private:
    void openApplication();
    void createNewTask();
    void quitAgent();

    CloneAgentMenu* m_menu;
    Dependencies m_deps;
};
