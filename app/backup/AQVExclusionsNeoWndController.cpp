#include "app/backup/AQVExclusionsNeoWndController.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

constexpr QSize kWindowSize(880, 520);

} // namespace

AQVExclusionsNeoWndController::AQVExclusionsNeoWndController(AQVExclusionsViewController::Dependencies editorDependencies,
                                                             QObject* parent)
    : QObject(parent), m_editorDependencies(std::move(editorDependencies))
{
}

AQVExclusionsNeoWndController::~AQVExclusionsNeoWndController()
{
    // The editor's view lives in the window; the editor goes first.
    m_excView.reset();
    delete m_window;
}

QDialog* AQVExclusionsNeoWndController::window()
{
    if (!m_window)
        windowDidLoad();
    return m_window;
}

void AQVExclusionsNeoWndController::windowDidLoad()
{
    m_window = new QDialog;
    m_window->setWindowTitle(tr("Choose What to Back Up"));
    m_window->resize(kWindowSize);
    auto* intro = new QLabel(tr("Tick the folders to back up on the left. On the right, tick what to leave out "
                                "of them."));
    intro->setWordWrap(true);
    m_view = new QWidget;
    m_buttons = new QDialogButtonBox(QDialogButtonBox::Cancel | QDialogButtonBox::Save);
    auto* layout = new QVBoxLayout(m_window);
    layout->addWidget(intro);
    layout->addWidget(m_view, 1);
    layout->addWidget(m_buttons);

    if (!m_excView)
        m_excView = std::make_unique<AQVExclusionsViewController>(m_editorDependencies);
    auto* viewLayout = new QVBoxLayout(m_view);
    viewLayout->setContentsMargins(0, 0, 0, 0);
    viewLayout->addWidget(m_excView->view());

    connect(m_buttons, &QDialogButtonBox::accepted, this, &AQVExclusionsNeoWndController::save);
    connect(m_buttons, &QDialogButtonBox::rejected, this, &AQVExclusionsNeoWndController::cancel);
    // Closing the window from its frame or with Escape is a Cancel too.
    connect(m_window, &QDialog::rejected, this, [this] {
        if (m_excView)
            m_excView->close();
    });
}

bool AQVExclusionsNeoWndController::runModal(QWidget* parent)
{
    QDialog* dialog = window();
    dialog->setParent(parent, dialog->windowFlags() | Qt::Dialog);
    dialog->setWindowModality(parent ? Qt::WindowModal : Qt::ApplicationModal);
    return dialog->exec() == QDialog::Accepted;
}

void AQVExclusionsNeoWndController::close()
{
    if (m_window)
        m_window->done(m_window->result());
}

void AQVExclusionsNeoWndController::save()
{
    if (m_window)
        m_window->accept();
}

void AQVExclusionsNeoWndController::cancel()
{
    if (m_window)
        m_window->reject();
}

void AQVExclusionsNeoWndController::getInclusions(QStringList& inclusions, QStringList& exclusions)
{
    if (m_excView)
        m_excView->getInclusions(inclusions, exclusions);
}
