/*
 * Shows the question, runs the removal on a second thread and shows how it ended. A click on Yes
 * leads to startRemoval, which builds the Uninstaller on the window's thread and moves it into the
 * worker. The worker never touches a widget: progress texts and the final result are posted as
 * queued calls to showMessage and setCompleted, which run in the window's event loop. The
 * destructor waits for the worker, so the window outlives every use the worker makes of it.
 */
#include "helpers/uninstaller/UninstallerWindow.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QLabel>
#include <QMetaObject>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include <utility>

namespace {

const QString kQuestion = QStringLiteral(
    "Remove QuarnDrive Vask from this computer?\n\n"
    "The programs are stopped and what they stored for you (settings, caches, the saved password, the "
    "background services) is removed; the package is then removed, for which the administrator password "
    "is asked. Your own files, including the folders you backed up, synced or restored, stay.");
const QString kFailedHeading = QStringLiteral("Finished, but not everything could be removed:");
constexpr int kMessageWidth = 440;

} // namespace

UninstallerWindow::UninstallerWindow(MakeUninstaller makeUninstaller, QWidget* parent)
    : QWidget(parent), m_makeUninstaller(std::move(makeUninstaller)), m_message(new QLabel(kQuestion)),
      m_progress(new QProgressBar), m_yes(new QPushButton(QStringLiteral("&Yes"))),
      m_no(new QPushButton(QStringLiteral("&No"))), m_close(new QPushButton(QStringLiteral("&Close")))
{
    setWindowTitle(QStringLiteral("Uninstall QuarnDrive Vask"));
    // The object names are how callers find the widgets: the tests and the screenshot program look
    // up "yes" with findChild.
    m_message->setObjectName(QStringLiteral("message"));
    m_message->setWordWrap(true);
    m_message->setMinimumWidth(kMessageWidth);
    m_message->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_progress->setRange(0, kProgressMaximum);
    m_progress->setValue(0);
    m_progress->setTextVisible(false);
    m_progress->hide();
    m_yes->setObjectName(QStringLiteral("yes"));
    m_no->setObjectName(QStringLiteral("no"));
    m_close->setObjectName(QStringLiteral("close"));
    // Return must not remove the system by accident.
    m_no->setDefault(true);

    auto* buttons = new QDialogButtonBox;
    buttons->addButton(m_no, QDialogButtonBox::RejectRole);
    buttons->addButton(m_yes, QDialogButtonBox::DestructiveRole);
    buttons->addButton(m_close, QDialogButtonBox::AcceptRole);
    // Only the end of a removal offers Close (the box shows what it is given).
    m_close->hide();
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_message);
    layout->addWidget(m_progress);
    layout->addWidget(buttons);

    connect(m_yes, &QPushButton::clicked, this, &UninstallerWindow::startRemoval);
    connect(m_no, &QPushButton::clicked, this, &QWidget::close);
    connect(m_close, &QPushButton::clicked, this, &QWidget::close);
}

UninstallerWindow::~UninstallerWindow()
{
    // Destroying a std::thread that is still joinable ends the program. If the window goes during
    // a removal, this blocks until the removal is through.
    if (m_worker.joinable())
        m_worker.join();
}

QString UninstallerWindow::message() const { return m_message->text(); }

void UninstallerWindow::startRemoval()
{
    // A second click would assign to m_worker while it is still joinable, which calls
    // std::terminate, so Yes is disabled before the thread starts.
    m_yes->setEnabled(false);
    m_no->setEnabled(false);
    m_progress->show();
    // An empty range makes the bar show a busy animation instead of a share done; setCompleted
    // restores the range and fills it.
    m_progress->setRange(0, 0);
    const auto progress = [this](const QString& text) {
        QMetaObject::invokeMethod(this, [this, text] { showMessage(text); }, Qt::QueuedConnection);
    };
    // The capture is evaluated here, before the thread exists, so m_makeUninstaller runs on the
    // window's thread. The lambda is mutable because run is not const.
    m_worker = std::thread([this, uninstaller = m_makeUninstaller(progress)]() mutable {
        const Uninstaller::Result result = uninstaller.run();
        QMetaObject::invokeMethod(this, [this, result] { setCompleted(result); }, Qt::QueuedConnection);
    });
}

void UninstallerWindow::showMessage(const QString& text) { m_message->setText(text); }

void UninstallerWindow::setCompleted(const Uninstaller::Result& result)
{
    m_message->setText(result.succeeded() ? Uninstaller::kCompletedMessage
                                          : kFailedHeading + u'\n' + result.failures.join(u'\n'));
    m_yes->hide();
    m_no->hide();
    m_close->show();
    m_close->setDefault(true);
    m_progress->setRange(0, kProgressMaximum);
    m_progress->setValue(kProgressMaximum);
    // Emitted last, so that a receiver already finds the final text and the Close button in place.
    emit finished(result.succeeded());
}
