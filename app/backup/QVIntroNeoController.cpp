/*
 * Builds the pane's widgets once, then repaints them from a BackupStatusViewState. State arrives
 * through the panel's stateChanged signal and goes to applyState, which sets the labels, the
 * progress bar and the visibility of the three backup buttons. Clicks travel the other way, into
 * the panel's pause, resume and first-backup actions. The shortcut buttons bypass the panel and
 * emit introSelection with their own identifier. With a null panel the backup buttons are left
 * unconnected and hidden, while the shortcuts still work.
 */
#include "app/backup/QVIntroNeoController.h"

#include "app/backup/BackupStatusViewState.h"
#include "app/backup/QVBackupDNeoController.h"
#include "app/backup/StatusLabel.h"
#include "platform/log/Log.h"

#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

constexpr double kHeadlineScale = 1.2;

} // namespace

// The panel is held as a plain pointer and not owned, so it must outlive any click on the pause or
// resume button.
QVIntroNeoController::QVIntroNeoController(QVBackupDNeoController* cloudBackupController, QWidget* parent)
    : QWidget(parent), m_cloudBackupController(cloudBackupController)
{
    auto* layout = new QVBoxLayout(this);
    auto* box = new QGroupBox(QStringLiteral("Cloud Backup"), this);
    auto* boxLayout = new QVBoxLayout(box);
    m_headline = statuslabel::addHeadlineRow(boxLayout, "introHeadline", kHeadlineScale, box);
    m_introText = statuslabel::create("introText", box);
    m_labelPausedReason = statuslabel::create("labelPausedReason", box);
    m_textAdvancing = statuslabel::create("textAdvancingCloud", box);
    m_textFilesUploadingPercentage = statuslabel::create("textFilesUploadingPercentage", box);
    m_progressIndicatorCloud = new QProgressBar(box);
    m_progressIndicatorCloud->setObjectName(QStringLiteral("progressIndicatorCloud"));
    m_progressIndicatorCloud->setTextVisible(false);
    m_progressIndicatorCloud->hide();
    // The order here is the order on screen, not that of creation: the progress bar sits above the
    // advancing text. The list's type is spelled out because QLabel and QProgressBar pointers give
    // no common type to deduce.
    for (QWidget* widget : std::initializer_list<QWidget*>{m_introText, m_labelPausedReason, m_progressIndicatorCloud,
                                                          m_textAdvancing, m_textFilesUploadingPercentage})
        boxLayout->addWidget(widget);

    auto* buttons = new QHBoxLayout;
    m_buttonStartNow = new QPushButton(QStringLiteral("Choose Folders…"), box);
    m_buttonStartNow->setObjectName(QStringLiteral("buttonStartNow"));
    m_buttonStopCloud = new QPushButton(QStringLiteral("Pause Backup"), box);
    m_buttonStopCloud->setObjectName(QStringLiteral("buttonStopCloud"));
    m_buttonResumeCloud = new QPushButton(QStringLiteral("Resume Backup"), box);
    m_buttonResumeCloud->setObjectName(QStringLiteral("buttonResumeCloud"));
    buttons->addStretch();
    for (QPushButton* button : {m_buttonStartNow, m_buttonStopCloud, m_buttonResumeCloud}) {
        // Hidden until applyState decides, so no button is offered before a state is known.
        button->hide();
        buttons->addWidget(button);
    }
    boxLayout->addLayout(buttons);
    layout->addWidget(box);

    auto* shortcuts = new QHBoxLayout;
    shortcuts->addWidget(menuButton(QStringLiteral("Cloud Backup"), QStringLiteral("cloud")));
    shortcuts->addWidget(menuButton(QStringLiteral("Cloud Space"), QStringLiteral("space")));
    shortcuts->addWidget(menuButton(QStringLiteral("Clone"), QStringLiteral("clone")));
    layout->addLayout(shortcuts);
    layout->addStretch();

    if (m_cloudBackupController) {
        // Clicks run the one panel's actions: no second panel, loop or pause.
        connect(m_buttonStopCloud, &QPushButton::clicked, this, [this] {
            // The swap after this call shows the effect at once; the next applyState sets both
            // buttons again from showPause and showResume.
            m_cloudBackupController->actionPause();
            m_buttonStopCloud->hide();
            m_buttonResumeCloud->show();
            QV_LOG("Intro Backup is paused");
        });
        connect(m_buttonResumeCloud, &QPushButton::clicked, this, [this] {
            m_cloudBackupController->actionResume();
            m_buttonStopCloud->show();
            m_buttonResumeCloud->hide();
        });
        connect(m_buttonStartNow, &QPushButton::clicked, m_cloudBackupController,
                &QVBackupDNeoController::startWelcomeProcedure);
        connect(m_cloudBackupController, &QVBackupDNeoController::stateChanged, this,
                &QVIntroNeoController::applyState);
        // The connection above delivers later changes only, so the present state is fetched once
        // here; without it the pane would stay empty until the next change.
        applyState(m_cloudBackupController->viewState());
    }
}

QPushButton* QVIntroNeoController::menuButton(const QString& text, const QString& identifier)
{
    auto* button = new QPushButton(text, this);
    button->setObjectName(identifier);
    // The identifier is captured by copy, since the string referred to need not live until the
    // click.
    connect(button, &QPushButton::clicked, this, [this, identifier] { emit introSelection(identifier); });
    return button;
}

void QVIntroNeoController::applyState(const BackupStatusViewState& state)
{
    statuslabel::showHeadline(m_headline, state.view);
    // The intro text wins; when it is empty, the detail takes its place.
    statuslabel::show(m_introText, state.introText.isEmpty() ? state.detail : state.introText);
    statuslabel::show(m_labelPausedReason, state.pausedReason);
    statuslabel::show(m_textAdvancing, state.advancingText);
    statuslabel::show(m_textFilesUploadingPercentage, state.introPercentageText);
    statuslabel::showProgress(m_progressIndicatorCloud, state.showProgress, state.progressMaximum, state.progressValue);
    m_buttonStopCloud->setVisible(state.showPause);
    m_buttonResumeCloud->setVisible(state.showResume);
    // Unlike the other two buttons, this one follows from the view itself, not from a flag in the
    // state.
    m_buttonStartNow->setVisible(offersFolderChoice(state.view));
}
