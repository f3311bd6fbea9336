#pragma once

#include "clone/app/AQVVolumeSelWindowController.h"
#include "core/clonetasks/CloneTaskStore.h"
#include "clone/app/CloneTaskListModel.h"
#include "clone/app/VolumeSource.h"

#include <QDateTime>
#include <QMainWindow>

#include <functional>
#include <optional>

class QListView;
class QStackedWidget;
class QLabel;

namespace qvclone::app {

class AQVCloneWindowController;
class CloneProgressView;
class CloneServiceClient;
class TaskEditorView;

// The questions the window puts to the person. The defaults are dialogs;
// tests answer them directly.
struct MainWindowPrompts {
    enum class SaveAnswer { Save, Cancel };
    std::function<std::optional<VolumeFacts>(bool selectSource, std::vector<VolumeFacts> volumes)> chooseVolume;
    std::function<std::optional<ScheduleChoice>(const std::optional<CloneTaskData>& task)> chooseSchedule;
    std::function<SaveAnswer(const QString& taskName)> askToSave;
    std::function<void(const QString& message, const QString& detail)> alert;
    std::function<QDateTime()> now;
};

// The clone application's main window: the user's clone tasks in the
// sidebar, the selected one in an editor on the right, and a progress page
// while it clones. Edits go to a copy of the task and reach the store only
// on Save; Cancel in the save question drops them. The store is written
// only here and by the clone programs' own marks (cloning, last and next
// clone). A clone is started and stopped through the clone service, and its
// progress follows the service's signals, whoever started it.
class AQVMainWindowController : public QMainWindow {
    Q_OBJECT
public:
    AQVMainWindowController(CloneTaskStore& tasks, VolumeSource& volumes, CloneServiceClient& service,
        MainWindowPrompts prompts = {}, QWidget* parent = nullptr);
    ~AQVMainWindowController() override;

    // The default dialogs, parented to the window.
    static MainWindowPrompts dialogPrompts(QWidget* window);

    // Actions (the window's buttons; public for tests and the agent's requests).
    void onAddTask();
    void onSaveOrCloneTask();
    void onRemoveTask();
    void selectRow(int row);
    void onSelectSource();
    void onSelectTarget();
    void onSelectSchedule();
    void onSourceRemove();
    void onTargetRemove();
    void onScheduleRemove();
    void onCancelTask();
    void renameTask(const QString& taskId, const QString& name);
    // The clone wizard, for a one-off new or incremental clone.
    void newClone();
    void updateClone();

    // What the window shows, for tests and screenshots.
    const std::optional<CloneTaskData>& editedTask() const { return edited_; }
    bool changedTask() const { return changedTask_; }
    const CloneTaskListModel& taskModel() const { return model_; }
    TaskEditorView* editor() const { return editor_; }
    CloneProgressView* progressView() const { return progress_; }
    enum class Page { NoTask, Editor, Progress };
    Page page() const;

private:
    // A clone's life, as the service's signals tell it.
    void cloneStarted(const QVariantMap& info);
    void cloneProgress(const QVariantMap& info);
    void cloneFormatCompleted();
    void cloneEnded(const QVariantMap& info, const QString& failure, bool completed);

    void buildWindow();
    void buildMenus();
    AQVCloneWindowController* cloneWindowController();
    void reloadTasks(const QString& selectTaskId);
    void showSelected();
    void setChangedTask(bool changed);
    bool checkChangedTask();
    bool saveTaskToDB();
    void startCloneTask();
    void recordCloneEnd(const QString& taskName, bool completed);
    std::vector<VolumeFacts> sourceDisks();
    std::optional<VolumeFacts> diskByUuid(const QString& uuid);
    void postTaskChange();
    std::vector<CloneTaskData> allTasks();
    void markCloning(const QString& taskId, bool cloning);

    CloneTaskStore& tasks_;
    VolumeSource& volumes_;
    CloneServiceClient& service_;
    MainWindowPrompts prompts_;
    CloneTaskListModel model_;
    QListView* list_ = nullptr;
    QStackedWidget* pages_ = nullptr;
    QLabel* noTask_ = nullptr;
    TaskEditorView* editor_ = nullptr;
    CloneProgressView* progress_ = nullptr;
    std::optional<CloneTaskData> edited_;
    AQVCloneWindowController* wizard_ = nullptr;
    bool changedTask_ = false;
    bool selecting_ = false;
};

} // namespace qvclone::app
