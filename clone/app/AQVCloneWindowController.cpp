/*
 * Leads the user through three pages, source, target and progress, and has a service do the
 * cloning. Volumes are read afresh on a timer, filtered into two list models, and the chosen pair
 * is checked before the Clone button is enabled. clone() asks for confirmation, sets busy_ and
 * sends the request; from then on the service's signals drive the progress page until finished()
 * clears busy_ and returns to the first page. Signals that arrive while busy_ is false are
 * ignored, so it must be set before the request goes out.
 */
#include "clone/app/AQVCloneWindowController.h"

#include "clone/app/CloneProgressView.h"
#include "clone/app/CloneServiceClient.h"
#include "clone/app/TaskPresentation.h"
#include "interfaces/CloneServiceContract.h"
#include "platform/log/Log.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QHBoxLayout>
#include <QItemSelectionModel>
#include <QLabel>
#include <QListView>
#include <QMessageBox>
#include <QPushButton>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>

namespace qvclone::app {

namespace {

constexpr int kIconSize = 64;
constexpr int kGridSize = 120;
constexpr int kWindowWidth = 560;
constexpr int kWindowHeight = 380;

QListView* makeVolumeView(QAbstractItemModel* model, const QString& name, QWidget* parent)
{
    auto* view = new QListView(parent);
    view->setViewMode(QListView::IconMode);
    view->setIconSize(QSize(kIconSize, kIconSize));
    view->setGridSize(QSize(kGridSize, kGridSize));
    view->setMovement(QListView::Static);
    view->setResizeMode(QListView::Adjust);
    view->setWordWrap(true);
    // This gives the view a new selection model, and makeTargetPage connects to that one. Setting
    // another model later would leave the connection on the old selection.
    view->setModel(model);
    view->setAccessibleName(name);
    return view;
}

int rowOf(const VolumeListModel& model, const std::optional<VolumeFacts>& volume)
{
    if (!volume)
        return -1;
    for (size_t row = 0; row < model.volumes().size(); ++row) {
        // Compared by bsdName alone, since other facts, such as free space, can change between two
        // readings of the same volume.
        if (model.volumes()[row].bsdName == volume->bsdName)
            return static_cast<int>(row);
    }
    return -1;
}

CloneWizardPrompts dialogPrompts(QWidget* window)
{
    CloneWizardPrompts prompts;
    prompts.confirmClone = [window](bool incremental) {
        QMessageBox box(QMessageBox::Warning, AQVCloneWindowController::tr("QuarnDriveClone"),
            incremental ? AQVCloneWindowController::tr("The destination volume will be updated.")
                        : AQVCloneWindowController::tr("The destination volume will be erased."),
            QMessageBox::NoButton, window);
        box.setInformativeText(incremental
                ? AQVCloneWindowController::tr("Files on the destination that are not on the source will be removed. "
                                               "Do you wish to continue?")
                : AQVCloneWindowController::tr("All data on the destination volume will be lost. Do you wish to continue?"));
        QPushButton* go = box.addButton(AQVCloneWindowController::tr("Continue"), QMessageBox::AcceptRole);
        box.addButton(AQVCloneWindowController::tr("Abort"), QMessageBox::RejectRole);
        box.exec();
        // Only the button itself counts as consent, so Escape or closing the box means no.
        return box.clickedButton() == go;
    };
    prompts.confirmStopOnClose = [window]() {
        QMessageBox box(QMessageBox::Question, AQVCloneWindowController::tr("QuarnDriveClone"),
            AQVCloneWindowController::tr("A clone is in progress."), QMessageBox::NoButton, window);
        box.setInformativeText(AQVCloneWindowController::tr("Stop the clone and close the window?"));
        // Here the button labelled Continue lets the clone go on and keeps the window open, unlike
        // in confirmClone, where it starts the clone.
        QPushButton* stop = box.addButton(AQVCloneWindowController::tr("Stop Clone"), QMessageBox::DestructiveRole);
        box.addButton(AQVCloneWindowController::tr("Continue"), QMessageBox::RejectRole);
        box.exec();
        return box.clickedButton() == stop;
    };
    prompts.alert = [window](const QString& message, const QString& detail) {
        QMessageBox box(QMessageBox::Information, AQVCloneWindowController::tr("QuarnDriveClone"), message,
            QMessageBox::Ok, window);
        box.setInformativeText(detail);
        box.exec();
    };
    return prompts;
}

} // namespace

AQVCloneWindowController::AQVCloneWindowController(VolumeSource& volumes, CloneServiceClient& service,
    CloneWizardPrompts prompts, QWidget* parent)
    : QWidget(parent, Qt::Window)
    , volumes_(volumes)
    , service_(service)
    , prompts_(std::move(prompts))
{
    // Each prompt is filled in separately, so a caller may supply just some of them. Later code
    // calls them without testing that they are set.
    const CloneWizardPrompts dialogs = dialogPrompts(this);
    if (!prompts_.confirmClone)
        prompts_.confirmClone = dialogs.confirmClone;
    if (!prompts_.confirmStopOnClose)
        prompts_.confirmStopOnClose = dialogs.confirmStopOnClose;
    if (!prompts_.alert)
        prompts_.alert = dialogs.alert;
    setWindowTitle(tr("Clone a Volume"));
    auto* layout = new QVBoxLayout(this);
    pages_ = new QStackedWidget(this);
    // The order of adding must match the values of Page, because the code casts between Page and
    // the stack's index.
    pages_->addWidget(makeSourcePage());
    pages_->addWidget(makeTargetPage());
    progress_ = new CloneProgressView(pages_);
    pages_->addWidget(progress_);
    layout->addWidget(pages_);
    resize(kWindowWidth, kWindowHeight);
    connect(progress_, &CloneProgressView::stopRequested, this, &AQVCloneWindowController::abort);
    connect(&service_, &CloneServiceClient::cloneProgress, this, &AQVCloneWindowController::progress);
    // No status and no fraction: after the format, the page shows progress of unknown length until
    // the next report.
    connect(&service_, &CloneServiceClient::cloneFormatCompleted, this, [this]() {
        if (busy_)
            progress_->showProgress(QString(), std::nullopt);
    });
    connect(&service_, &CloneServiceClient::cloneCompleted, this,
        [this](const QVariantMap&) { finished(QString(), true); });
    connect(&service_, &CloneServiceClient::cloneStopped, this, [this](const QVariantMap&) {
        // Set before finished() so that a stopped clone ends without a message.
        aborted_ = true;
        finished(QString(), false);
    });
    connect(&service_, &CloneServiceClient::cloneFailed, this, [this](const QVariantMap& info) {
        finished(info.value(kCloneKeyError).toString(), false);
    });
    refresh_ = new QTimer(this);
    refresh_->setInterval(kVolumeRefreshMs);
    connect(refresh_, &QTimer::timeout, this, &AQVCloneWindowController::rebuildDiskLists);
    // Comes last because it uses the views, the problem label and the Clone button made above. The
    // timer isn't running yet; showMode starts it.
    rebuildDiskLists();
}

QWidget* AQVCloneWindowController::makeSourcePage()
{
    auto* page = new QWidget(this);
    auto* layout = new QVBoxLayout(page);
    instructions_ = new QLabel(page);
    instructions_->setWordWrap(true);
    layout->addWidget(instructions_);
    layout->addWidget(new QLabel(tr("Select Source Disk"), page));
    sourceView_ = makeVolumeView(&sourceModel_, tr("Source volumes"), page);
    layout->addWidget(sourceView_);
    incremental_ = new QCheckBox(tr("Only update what changed since the last clone (incremental)"), page);
    // showMode sets the box to the value it already has, which emits no signal, so this doesn't
    // loop.
    connect(incremental_, &QCheckBox::toggled, this, [this](bool incremental) { showMode(incremental); });
    layout->addWidget(incremental_);
    auto* buttons = new QHBoxLayout();
    buttons->addStretch();
    auto* nextButton = new QPushButton(tr("Next"), page);
    nextButton->setDefault(true);
    buttons->addWidget(nextButton);
    layout->addLayout(buttons);
    connect(nextButton, &QPushButton::clicked, this, &AQVCloneWindowController::next);
    return page;
}

QWidget* AQVCloneWindowController::makeTargetPage()
{
    auto* page = new QWidget(this);
    auto* layout = new QVBoxLayout(page);
    layout->addWidget(new QLabel(tr("Select Destination Disk"), page));
    targetView_ = makeVolumeView(&targetModel_, tr("Destination volumes"), page);
    layout->addWidget(targetView_);
    connect(targetView_->selectionModel(), &QItemSelectionModel::currentChanged, this,
        &AQVCloneWindowController::checkDestination);
    targetProblem_ = new QLabel(page);
    targetProblem_->setWordWrap(true);
    targetProblem_->hide();
    layout->addWidget(targetProblem_);
    auto* buttons = new QHBoxLayout();
    auto* backButton = new QPushButton(tr("Back"), page);
    cloneButton_ = new QPushButton(tr("Clone"), page);
    cloneButton_->setDefault(true);
    cloneButton_->setEnabled(false);
    buttons->addWidget(backButton);
    buttons->addStretch();
    buttons->addWidget(cloneButton_);
    layout->addLayout(buttons);
    connect(backButton, &QPushButton::clicked, this, &AQVCloneWindowController::back);
    connect(cloneButton_, &QPushButton::clicked, this, &AQVCloneWindowController::clone);
    return page;
}

void AQVCloneWindowController::showMode(bool incremental)
{
    // If this changes the box, its toggled signal calls showMode again with the same value before
    // this line returns. The steps below then run twice to the same result.
    incremental_->setChecked(incremental);
    instructions_->setText(incremental
            ? tr("An incremental clone updates a destination made by an earlier clone: only what changed on the "
                 "source is copied.")
            : tr("A new clone erases the destination volume and copies the source onto it."));
    // During a clone the progress page stays in front.
    if (!busy_)
        pages_->setCurrentIndex(static_cast<int>(Page::Source));
    show();
    refresh_->start();
}

bool AQVCloneWindowController::isIncremental() const
{
    return incremental_->isChecked();
}

AQVCloneWindowController::Page AQVCloneWindowController::page() const
{
    return static_cast<Page>(pages_->currentIndex());
}

std::optional<VolumeFacts> AQVCloneWindowController::selected(const QListView* view,
    const VolumeListModel& model) const
{
    const QModelIndex current = view->currentIndex();
    if (!current.isValid() || current.row() >= model.rowCount())
        return std::nullopt;
    // Returned as a copy, so it stays valid when rebuildDiskLists replaces the model's volumes.
    return model.volumes()[static_cast<size_t>(current.row())];
}

// Both lists from the volumes as they are now; the selections follow their
// volumes, and a source that has gone sends the wizard back to its first page.
void AQVCloneWindowController::rebuildDiskLists()
{
    // Both selections are read before the models are refilled, because afterwards the same row may
    // hold another volume.
    const auto source = selected(sourceView_, sourceModel_);
    const auto target = selected(targetView_, targetModel_);
    allDisks_ = volumes_.volumes();
    std::vector<VolumeFacts> sources;
    std::vector<VolumeFacts> targets;
    for (const VolumeFacts& volume : allDisks_) {
        if (!VolumeRules::isSourceDisk(volume))
            continue;
        sources.push_back(volume);
        // A volume can't be its own destination: with A, B and C listed and B chosen as source,
        // the targets are A and C.
        if (!source || volume.bsdName != source->bsdName)
            targets.push_back(volume);
    }
    sourceModel_.setVolumes(std::move(sources));
    targetModel_.setVolumes(std::move(targets));
    const int sourceRow = rowOf(sourceModel_, source);
    // A volume that moved from row 2 to row 1 stays selected. Row -1, for one that has gone, gives
    // an invalid index and clears the selection.
    sourceView_->setCurrentIndex(sourceModel_.index(sourceRow));
    if (sourceRow < 0 && page() == Page::Target)
        pages_->setCurrentIndex(static_cast<int>(Page::Source));
    targetView_->setCurrentIndex(targetModel_.index(rowOf(targetModel_, target)));
    // Called even if the selection is the same, since the sizes or the disk layout may have
    // changed.
    checkDestination();
}

void AQVCloneWindowController::selectSource(int row)
{
    sourceView_->setCurrentIndex(sourceModel_.index(row));
}

void AQVCloneWindowController::selectTarget(int row)
{
    targetView_->setCurrentIndex(targetModel_.index(row));
    // Selecting the row that is already current emits no signal, so the check is made here.
    checkDestination();
}

void AQVCloneWindowController::next()
{
    if (!selected(sourceView_, sourceModel_))
        return;
    // Takes the source just chosen out of the target list without waiting for the timer.
    rebuildDiskLists();
    pages_->setCurrentIndex(static_cast<int>(Page::Target));
}

void AQVCloneWindowController::back()
{
    pages_->setCurrentIndex(static_cast<int>(Page::Source));
}

// The size rule first; the disk layout rule only when the size fits.
void AQVCloneWindowController::checkDestination()
{
    const auto source = selected(sourceView_, sourceModel_);
    auto target = selected(targetView_, targetModel_);
    QString problem;
    if (source && target) {
        // The room depends on how the target would be formatted for this kind of source. The
        // figure goes into the local copy; the model's entry keeps its own.
        target->freeSpaceAfterFormatting = volumes_.freeSpaceAfterFormatting(*target, source->volumeKind);
        if (!VolumeRules::checkSizes(&*source, &*target))
            problem = tr("There is not enough space on the target volume.");
        else if (!VolumeRules::checkTarget(&*source, &*target, allDisks_))
            problem = tr("The destination volume can't change with the source volume type. Please select another one.");
    }
    targetProblem_->setText(problem);
    targetProblem_->setVisible(!problem.isEmpty());
    // With no target there is no problem text, yet nothing to clone onto, so both conditions are
    // needed.
    cloneButton_->setEnabled(target.has_value() && problem.isEmpty());
}

bool AQVCloneWindowController::cloneEnabled() const
{
    return cloneButton_->isEnabled();
}

QString AQVCloneWindowController::targetProblem() const
{
    return targetProblem_->text();
}

QString AQVCloneWindowController::status() const
{
    return progress_->status();
}

void AQVCloneWindowController::clone()
{
    // Copies taken before the dialogs open: the refresh timer keeps running behind them and may
    // rebuild the lists, but the clone uses the volumes picked here.
    const auto source = selected(sourceView_, sourceModel_);
    const auto target = selected(targetView_, targetModel_);
    if (!source || !target || !cloneEnabled())
        return;
    if (!prompts_.confirmClone(isIncremental()))
        return;
    const std::optional<bool> executing = service_.isExecutingOrTell(prompts_.alert);
    if (!executing)
        return;
    progress_->begin(source->name, target->name);
    pages_->setCurrentIndex(static_cast<int>(Page::Progress));
    // Clears what an earlier stopped clone left behind; otherwise progress() would ignore the
    // reports of this one.
    aborted_ = false;
    busy_ = true;
    // No second request is sent. With busy_ set and the progress page open, the window follows the
    // signals of the clone already running.
    if (*executing) {
        QV_LOG("Could not start Clone, already running");
        return;
    }
    QV_LOG("Source Disk UUID %s, %s", qPrintable(source->volumeUUID), qPrintable(source->mountPoint));
    QV_LOG("Target Disk UUID %s, %s", qPrintable(target->volumeUUID), qPrintable(target->mountPoint));
    service_.startCloneWithOptions({{kCloneOptionSourceUuid, source->volumeUUID},
        {kCloneOptionTargetUuid, target->volumeUUID}, {kCloneOptionIncremental, isIncremental()}});
}

void AQVCloneWindowController::abort()
{
    // Just a request: the page and busy_ stay as they are until the service's signal that the
    // clone ended reaches finished().
    service_.stopClone();
}

void AQVCloneWindowController::progress(const QVariantMap& info)
{
    if (!busy_ || aborted_ || !info.contains(kCloneInfoProgress))
        return;
    const int percent = static_cast<int>(info.value(kCloneInfoProgress).toUInt());
    const auto shown = TaskPresentation::progress(percent, info.value(kCloneKeyState).toInt());
    // An empty result leaves the display as it was.
    if (shown)
        progress_->showProgress(shown->status,
            shown->determinate ? std::optional<double>(shown->fraction) : std::nullopt);
}

void AQVCloneWindowController::finished(const QString& failure, bool completed)
{
    if (!busy_)
        return;
    // Cleared before the alerts, which can run an event loop: another ending signal arriving
    // meanwhile is then ignored, and closing the window doesn't ask about a clone that is over.
    busy_ = false;
    if (!aborted_ && !failure.isEmpty())
        prompts_.alert(tr("Failed to clone volume!"), tr("There was a problem cloning the volume. %1").arg(failure));
    else if (!aborted_ && completed)
        prompts_.alert(tr("Your volume was successfully cloned!"), QString());
    pages_->setCurrentIndex(static_cast<int>(Page::Source));
    // Shows the volumes as the clone left them.
    rebuildDiskLists();
}

void AQVCloneWindowController::closeEvent(QCloseEvent* event)
{
    if (busy_ && !prompts_.confirmStopOnClose()) {
        event->ignore();
        return;
    }
    // Tested again because the clone may have ended while the question was open.
    if (busy_)
        abort();
    // showMode starts the timer again when the window is next shown.
    refresh_->stop();
    event->accept();
}

} // namespace qvclone::app
