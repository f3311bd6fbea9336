#pragma once

#include "core/clonetasks/CloneTaskData.h"
#include "clone/app/VolumeListModel.h"

#include <QDateTime>
#include <QDialog>

#include <array>
#include <optional>

class QAbstractButton;
class QButtonGroup;
class QCheckBox;
class QComboBox;
class QDateTimeEdit;
class QGridLayout;
class QLabel;
class QListView;
class QSlider;
class QStackedWidget;

namespace qvclone::app {

// What the schedule page hands back.
struct ScheduleChoice {
    QString type;      // "Hourly" ... "Custom"
    QString startTime; // "yyyy-MM-dd HH:mm:00"
    int interval = 0;  // units between runs; 0 for a one-off run
    bool on = false;
};

// The sheet the main window puts over itself to pick the source or the
// destination volume of a task, or to edit its schedule. It never writes
// the store: it hands its choice back, and the window keeps it only in the
// task being edited.
class AQVVolumeSelWindowController : public QDialog {
    Q_OBJECT
public:
    enum class Kind { Hourly, Daily, Weekly, Monthly, Custom };

    // The volume page; `selectSource` picks a source, else a destination.
    AQVVolumeSelWindowController(bool selectSource, std::vector<VolumeFacts> volumes, QWidget* parent = nullptr);
    // The schedule page, showing the task's schedule (or none) with `now`
    // in the pickers that have no stored time.
    AQVVolumeSelWindowController(const std::optional<CloneTaskData>& task, const QDateTime& now,
        QWidget* parent = nullptr);

    std::optional<VolumeFacts> selectedDisk() const { return selectedDisk_; }
    ScheduleChoice scheduleChoice() const { return choice_; }

    // Test and screenshot hooks: what a click would choose.
    void selectVolumeRow(int row);
    void selectKind(Kind kind);
    void setScheduleOn(bool on);

private slots:
    void onSelectVolume();
    void onApplySchedule();
    void onSelectRadio();

private:
    struct KindControls {
        QAbstractButton* radio = nullptr;
        QWidget* repeat = nullptr; // the slider or the pop-up
        QDateTimeEdit* start = nullptr;
    };

    QWidget* makeVolumePage(bool selectSource);
    QWidget* makeSchedulePage(const std::optional<CloneTaskData>& task, const QDateTime& now);
    void addKindRow(QGridLayout* grid, Kind kind, const QDateTime& start, int interval);
    QWidget* makeButtons(const QString& acceptText, const char* acceptSlot);
    int repeatCount(Kind kind) const;

    VolumeListModel volumeModel_;
    QListView* volumeView_ = nullptr;
    QCheckBox* scheduleSwitch_ = nullptr;
    QButtonGroup* kindGroup_ = nullptr;
    QLabel* hourlyLabel_ = nullptr;
    std::array<KindControls, 5> kinds_{};
    std::optional<VolumeFacts> selectedDisk_;
    ScheduleChoice choice_;
};

} // namespace qvclone::app
