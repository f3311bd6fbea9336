#pragma once

#include "core/clonetasks/CloneTaskData.h"

#include <QWidget>

class QGridLayout;
class QLabel;
class QPushButton;
class QToolButton;

namespace qvclone::app {

// The right side of the main window for one task: its source and
// destination volumes, its schedule, what it will do, its last and next
// clone, and one button that reads "Save" while there are unsaved changes
// and "Clone" otherwise. It shows what it is given and reports clicks; the
// window decides.
class TaskEditorView : public QWidget {
    Q_OBJECT
public:
    explicit TaskEditorView(QWidget* parent = nullptr);

    void showTask(const CloneTaskData& task, bool changed);
    QString saveButtonText() const;

signals:
    void chooseSource();
    void removeSource();
    void chooseTarget();
    void removeTarget();
    void chooseSchedule();
    void removeSchedule();
    void saveOrClone();

private:
    struct VolumeRow {
        QToolButton* choose = nullptr;
        QLabel* name = nullptr;
        QToolButton* remove = nullptr;
    };
    VolumeRow addRow(QGridLayout* grid, int row, const QString& title, const QString& chooseHelp);

    QLabel* title_ = nullptr;
    VolumeRow source_;
    VolumeRow target_;
    VolumeRow schedule_;
    QLabel* description_ = nullptr;
    QLabel* lastClone_ = nullptr;
    QLabel* nextClone_ = nullptr;
    QPushButton* saveButton_ = nullptr;
};

} // namespace qvclone::app
