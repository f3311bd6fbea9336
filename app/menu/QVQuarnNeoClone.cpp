/*
 * Builds a pane from a scheduler line and three boxes, of which only the one for opening the clone
 * tool starts visible. The schedule text comes from a settings file read on request, and the
 * tool's path is handed in at construction and passed on in a signal when the user clicks Open.
 * The stop and back actions and the stopped notice work by changing texts and hiding or showing
 * widgets, so the widgets themselves hold the state, and isExecuting reads it from a box.
 */
#include "app/menu/QVQuarnNeoClone.h"

#include "platform/log/Log.h"
#include "platform/values/PropertyList.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QGroupBox>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QStandardPaths>
#include <QVBoxLayout>

namespace {
const QString kStartTitle = QStringLiteral("  Start New Clone");
const QString kContactingTitle = QStringLiteral("Contacting the daemon...");
}

QVQuarnNeoClone::QVQuarnNeoClone(const QString& cloneApplication, QWidget* parent)
    : QWidget(parent), m_cloneApplication(cloneApplication)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 12, 16, 12);
    auto* heading = new QLabel(tr("Disk Clone"), this);
    QFont bold = heading->font();
    bold.setBold(true);
    // Scaled from the label's own font, so the heading follows the user's font size: 10 points
    // become 12.
    bold.setPointSizeF(bold.pointSizeF() * 1.2);
    heading->setFont(bold);
    layout->addWidget(heading);
    m_textSchedulerStatus = new QLabel(kQuarnCloneSchedulerOff, this);
    layout->addWidget(m_textSchedulerStatus);

    m_boxExecuting = new QGroupBox(tr("Clone in progress"), this);
    auto* executing = new QVBoxLayout(m_boxExecuting);
    m_textFirstLine = new QLabel(m_boxExecuting);
    m_textSecondLine = new QLabel(m_boxExecuting);
    m_progressIndicator = new QProgressBar(m_boxExecuting);
    // A range of 0 to 0 makes Qt show a busy bar with no percentage; showCloneStopped looks for
    // that maximum of 0.
    m_progressIndicator->setRange(0, 0);
    m_buttonStop = new QPushButton(tr("Stop"), m_boxExecuting);
    m_buttonBack = new QPushButton(tr("Back"), m_boxExecuting);
    m_buttonBack->hide();
    // The casts give the braced list one element type, without which the loop would not compile.
    for (QWidget* widget : {static_cast<QWidget*>(m_textFirstLine), static_cast<QWidget*>(m_textSecondLine),
                            static_cast<QWidget*>(m_progressIndicator), static_cast<QWidget*>(m_buttonStop),
                            static_cast<QWidget*>(m_buttonBack)})
        executing->addWidget(widget);
    connect(m_buttonStop, &QPushButton::clicked, this, &QVQuarnNeoClone::stopClone);
    connect(m_buttonBack, &QPushButton::clicked, this, &QVQuarnNeoClone::backAction);
    m_boxExecuting->hide();
    layout->addWidget(m_boxExecuting);

    m_boxChoise = new QGroupBox(this);
    auto* choice = new QHBoxLayout(m_boxChoise);
    m_buttonStart = new QPushButton(kStartTitle, m_boxChoise);
    m_buttonUpdate = new QPushButton(tr("Update Clone"), m_boxChoise);
    choice->addWidget(m_buttonStart);
    choice->addWidget(m_buttonUpdate);
    m_boxChoise->hide();
    layout->addWidget(m_boxChoise);

    m_boxOpenApp = new QGroupBox(this);
    auto* open = new QVBoxLayout(m_boxOpenApp);
    m_textInstallState = new QLabel(m_boxOpenApp);
    m_textInstallState->setWordWrap(true);
    m_buttonOpen = new QPushButton(tr("Open QuarnDrive Clone"), m_boxOpenApp);
    open->addWidget(m_textInstallState);
    open->addWidget(m_buttonOpen, 0, Qt::AlignLeft);
    // An empty path means the tool is not installed. It is judged once, here, so a tool installed
    // later needs a new pane to be noticed.
    const bool installed = !m_cloneApplication.isEmpty();
    m_textInstallState->setText(installed
        ? tr("Copy a whole disk to another with QuarnDrive Clone.")
        : tr("QuarnDrive Clone is not installed on this computer."));
    m_buttonOpen->setEnabled(installed);
    connect(m_buttonOpen, &QPushButton::clicked, this, [this] { emit openCloneRequested(m_cloneApplication); });
    layout->addWidget(m_boxOpenApp);
    layout->addStretch();
}

QString QVQuarnNeoClone::schedulerStatusText(const std::optional<QVariantMap>& scheduleConfig)
{
    if (!scheduleConfig)
        return kQuarnCloneSchedulerOff;
    // A missing key gives an invalid value, which toBool reads as false, so settings without the
    // entry count as off.
    return scheduleConfig->value(QStringLiteral("cloneBackupsOn")).toBool() ? kQuarnCloneSchedulerOn
                                                                            : kQuarnCloneSchedulerOff;
}

void QVQuarnNeoClone::showSchedulerStatus(const QString& applicationSupportPath)
{
    const QString path = QDir(applicationSupportPath).filePath(kScheduleConfigFileName);
    std::optional<QVariantMap> config;
    // With no file the optional stays empty. Content that is not a map becomes an empty map, and
    // both cases end in the OFF text.
    if (QFileInfo::exists(path))
        config = platform::PropertyList::readFile(path).toMap();
    m_textSchedulerStatus->setText(schedulerStatusText(config));
}

QString QVQuarnNeoClone::findCloneApplication()
{
    const QString beside = QDir(QCoreApplication::applicationDirPath()).filePath(kCloneApplicationName);
    // A program beside this one wins over one on the PATH, even when both exist.
    if (QFileInfo(beside).isExecutable())
        return beside;
    // Returns an empty string when nothing is found, the value the constructor takes as not
    // installed.
    return QStandardPaths::findExecutable(kCloneApplicationName);
}

void QVQuarnNeoClone::attachCloneDaemon()
{
    // Widgets may be touched only in their own thread, so both steps are queued to it, even when
    // the caller is already there. They run in the order posted, after this method has returned,
    // and leave both buttons enabled with the start title.
    QMetaObject::invokeMethod(this, [this] {
        m_buttonStart->setEnabled(false);
        m_buttonStart->setText(kContactingTitle);
        m_buttonUpdate->setEnabled(false);
    }, Qt::QueuedConnection);
    QMetaObject::invokeMethod(this, [this] {
        m_buttonStart->setEnabled(true);
        m_buttonStart->setText(kStartTitle);
        m_buttonUpdate->setEnabled(true);
    }, Qt::QueuedConnection);
}

void QVQuarnNeoClone::showCloneStopped()
{
    QV_LOG("cloneStopped");
    m_textFirstLine->setText(QStringLiteral("Clone stopped"));
    m_textSecondLine->clear();
    m_buttonBack->show();
    // Only a busy bar is changed: a range of 0 to 1 stops its endless movement. A bar with a real
    // maximum keeps its range and value.
    if (m_progressIndicator->maximum() == 0)
        m_progressIndicator->setRange(0, 1);
}

void QVQuarnNeoClone::backAction()
{
    // Returns to the pane's opening view: the progress and choice boxes go, their old texts are
    // cleared so that they cannot show up again later, and the box that opens the tool is back.
    m_boxExecuting->hide();
    m_textFirstLine->clear();
    m_textSecondLine->clear();
    m_buttonStop->hide();
    m_buttonBack->hide();
    m_boxChoise->hide();
    m_boxOpenApp->show();
}

void QVQuarnNeoClone::stopClone()
{
    m_textFirstLine->setText(QStringLiteral("Stopping clone. Please wait..."));
    m_textSecondLine->setText(QStringLiteral("It may require a few minutes..."));
    // Hidden after the first click, so a stop cannot be asked for twice while the wait text is up.
    m_buttonStop->hide();
}

QString QVQuarnNeoClone::schedulerText() const { return m_textSchedulerStatus->text(); }
QString QVQuarnNeoClone::firstLine() const { return m_textFirstLine->text(); }
QString QVQuarnNeoClone::secondLine() const { return m_textSecondLine->text(); }
// isHidden tells only whether the box itself was hidden. isVisible would also be false whenever
// the whole pane is out of sight, for instance while another pane is shown.
bool QVQuarnNeoClone::isExecuting() const { return !m_boxExecuting->isHidden(); }
