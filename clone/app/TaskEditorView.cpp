/*
 * Lays out the editor for one task and fills it from the values it is handed. The constructor
 * builds three alike rows through addRow, then the description, the dates and the save button, and
 * forwards the clicks as signals. showTask rewrites the texts and the visibility of the remove
 * buttons, taking most wording from TaskPresentation. The view keeps no copy of the task, so the
 * caller has to call showTask again after a change.
 */
#include "clone/app/TaskEditorView.h"

#include "clone/app/TaskPresentation.h"
#include "clone/app/VolumeListModel.h"

#include <QGridLayout>
#include "clone/app/PageTitle.h"

#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

namespace qvclone::app {

namespace {

constexpr int kIconSize = 32;

// Tries a second theme name when the first is absent. The result is null if the theme has neither,
// which the constructor handles.
QIcon scheduleIcon()
{
    return QIcon::fromTheme(QStringLiteral("x-office-calendar"),
        QIcon::fromTheme(QStringLiteral("appointment-new")));
}

} // namespace

TaskEditorView::TaskEditorView(QWidget* parent)
    : QWidget(parent)
{
    auto* layout = new QVBoxLayout(this);
    title_ = makePageTitle(this);
    layout->addWidget(title_);

    // Created without a parent: addLayout below hands it to the outer layout, which then owns it.
    auto* grid = new QGridLayout();
    source_ = addRow(grid, 0, tr("Source"), tr("Choose the volume to clone"));
    target_ = addRow(grid, 1, tr("Destination"), tr("Choose the volume that receives the clone"));
    schedule_ = addRow(grid, 2, tr("Schedule"), tr("Choose when the task runs"));
    source_.choose->setIcon(VolumeListModel::driveIcon());
    target_.choose->setIcon(VolumeListModel::driveIcon());
    schedule_.choose->setIcon(scheduleIcon());
    // Without an icon the button would be blank, so it gets a text. The drive buttons need no such
    // step, as driveIcon falls back to the style's own icon.
    if (schedule_.choose->icon().isNull())
        schedule_.choose->setText(tr("Change\u2026"));
    layout->addLayout(grid);
    connect(source_.choose, &QToolButton::clicked, this, &TaskEditorView::chooseSource);
    connect(source_.remove, &QToolButton::clicked, this, &TaskEditorView::removeSource);
    connect(target_.choose, &QToolButton::clicked, this, &TaskEditorView::chooseTarget);
    connect(target_.remove, &QToolButton::clicked, this, &TaskEditorView::removeTarget);
    connect(schedule_.choose, &QToolButton::clicked, this, &TaskEditorView::chooseSchedule);
    connect(schedule_.remove, &QToolButton::clicked, this, &TaskEditorView::removeSchedule);

    description_ = new QLabel(this);
    description_->setWordWrap(true);
    layout->addWidget(description_);
    auto* dates = new QGridLayout();
    dates->addWidget(new QLabel(tr("Last clone:"), this), 0, 0);
    lastClone_ = new QLabel(this);
    dates->addWidget(lastClone_, 0, 1);
    dates->addWidget(new QLabel(tr("Next clone:"), this), 1, 0);
    nextClone_ = new QLabel(this);
    nextClone_->setWordWrap(true);
    dates->addWidget(nextClone_, 1, 1);
    dates->setColumnStretch(1, 1);
    layout->addLayout(dates);
    // Takes up the spare height, which keeps the rows at the top and the button at the bottom.
    layout->addStretch();
    saveButton_ = new QPushButton(this);
    saveButton_->setDefault(true);
    auto* buttons = new QHBoxLayout();
    buttons->addStretch();
    buttons->addWidget(saveButton_);
    layout->addLayout(buttons);
    // One signal serves both meanings of the button. The receiver has to work out from its own
    // state whether to save or to clone.
    connect(saveButton_, &QPushButton::clicked, this, &TaskEditorView::saveOrClone);
}

// Fills one grid row with title, choose button, name and remove button. The widgets are children
// of this view, so the returned struct holds plain pointers and can be copied freely.
TaskEditorView::VolumeRow TaskEditorView::addRow(QGridLayout* grid, int row, const QString& title,
    const QString& chooseHelp)
{
    VolumeRow controls;
    grid->addWidget(new QLabel(title, this), row, 0);
    controls.choose = new QToolButton(this);
    controls.choose->setIconSize(QSize(kIconSize, kIconSize));
    controls.choose->setAutoRaise(true);
    controls.choose->setToolTip(chooseHelp);
    controls.choose->setAccessibleName(chooseHelp);
    grid->addWidget(controls.choose, row, 1);
    controls.name = new QLabel(this);
    grid->addWidget(controls.name, row, 2);
    controls.remove = new QToolButton(this);
    controls.remove->setIcon(style()->standardIcon(QStyle::SP_LineEditClearButton));
    controls.remove->setAutoRaise(true);
    controls.remove->setToolTip(tr("Remove"));
    // The button shows only an icon, so a screen reader needs the row's title in the name, as in
    // "Remove the source".
    controls.remove->setAccessibleName(tr("Remove the %1").arg(title.toLower()));
    grid->addWidget(controls.remove, row, 3);
    // The name column takes the spare width and pushes the remove button to the right edge.
    // Repeating this for each row sets the same value again.
    grid->setColumnStretch(2, 1);
    return controls;
}

void TaskEditorView::showTask(const CloneTaskData& task, bool changed)
{
    title_->setText(task.task_name);
    const auto showVolume = [](const VolumeRow& row, const QString& name) {
        row.name->setText(name.isEmpty() ? TaskPresentation::kNoVolume : name);
        row.remove->setVisible(!name.isEmpty());
    };
    // The UUID decides whether a volume is set, as in hasBothVolumes. A name left behind without a
    // UUID is shown as no volume.
    showVolume(source_, task.source_uuid.isEmpty() ? QString() : task.source);
    showVolume(target_, task.target_uuid.isEmpty() ? QString() : task.target);
    schedule_.name->setText(TaskPresentation::scheduleLine(task));
    schedule_.remove->setVisible(task.schedule);
    const bool complete = TaskPresentation::hasBothVolumes(task);
    description_->setText(complete ? TaskPresentation::descriptionLine(task) : tr("Choose the two volumes of the task."));
    if (const auto last = TaskPresentation::lastCloneText(task))
        lastClone_->setText(*last);
    if (const auto next = TaskPresentation::nextCloneText(task))
        nextClone_->setText(*next);
    // "Clone" needs both no changes and two volumes: an unchanged task that lacks a volume still
    // reads "Save".
    saveButton_->setText(changed || !complete ? tr("Save") : tr("Clone"));
}

// Gives the translated label as shown, which is empty until the first showTask.
QString TaskEditorView::saveButtonText() const
{
    return saveButton_->text();
}

} // namespace qvclone::app
