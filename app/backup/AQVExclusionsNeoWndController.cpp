/*
 * Wraps the selection editor in a modal dialog and decides whether its edits are kept. The window
 * is built on first use, and runModal() then blocks until it is accepted or rejected. Save first
 * checks the editor's paths and may refuse, while the ways of cancelling meet in the dialog's
 * rejected signal, which closes the editor. After an accepted run the opener reads the lists from
 * the editor, so this object has to outlive that reading.
 */
#include "app/backup/AQVExclusionsNeoWndController.h"

#include "platform/paths/PathContainment.h"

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
    // The pointer is guarded: if a parent widget has already destroyed the window it is null, and
    // the delete does nothing.
    delete m_window;
}

QDialog* AQVExclusionsNeoWndController::window()
{
    // Null before the first call, and again once a parent has taken the window down with it;
    // either way a new one is built.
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
    m_refusal = new QLabel;
    m_refusal->setWordWrap(true);
    m_refusal->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_refusal->hide();
    // Installed on the window, so the widgets added below become its children and are deleted with
    // it.
    auto* layout = new QVBoxLayout(m_window);
    layout->addWidget(intro);
    layout->addWidget(m_view, 1);
    layout->addWidget(m_refusal);
    layout->addWidget(m_buttons);

    if (!m_excView)
        m_excView = std::make_unique<AQVExclusionsViewController>(m_editorDependencies);
    auto* viewLayout = new QVBoxLayout(m_view);
    viewLayout->setContentsMargins(0, 0, 0, 0);
    viewLayout->addWidget(m_excView->view());

    // Leads to save() and not straight to the dialog's accept(), so that a refused selection can
    // keep the window open.
    connect(m_buttons, &QDialogButtonBox::accepted, this, &AQVExclusionsNeoWndController::save);
    connect(m_buttons, &QDialogButtonBox::rejected, this, &AQVExclusionsNeoWndController::cancel);
    // Closing the window from its frame or with Escape is a Cancel too.
    connect(m_window, &QDialog::rejected, this, [this] {
        // Clears an old refusal, so the next showing does not start with it.
        m_refusal->hide();
        if (m_excView)
            m_excView->close();
    });
}

bool AQVExclusionsNeoWndController::runModal(QWidget* parent)
{
    QDialog* dialog = window();
    // The flags must be passed along: setParent with a parent alone would drop the window type and
    // embed the dialog in the parent.
    dialog->setParent(parent, dialog->windowFlags() | Qt::Dialog);
    // With a parent only its window is blocked; without one the whole application is.
    dialog->setWindowModality(parent ? Qt::WindowModal : Qt::ApplicationModal);
    return dialog->exec() == QDialog::Accepted;
}

void AQVExclusionsNeoWndController::close()
{
    // Passes on the result already set. During a run that nobody has accepted this is Rejected, so
    // the edits are dropped as with Cancel.
    if (m_window)
        m_window->done(m_window->result());
}

void AQVExclusionsNeoWndController::save()
{
    if (!m_window)
        return;
    const QStringList unstorable = unstorablePaths();
    if (!unstorable.isEmpty()) {
        QStringList shown;
        for (const QString& path : unstorable)
            shown << platform::paths::printablePath(path);
        m_refusal->setText(tr("These folders cannot be saved: their names hold control characters, which "
                              "the backup settings cannot store. Untick them, or rename them and choose them "
                              "again.\n%1")
                               .arg(shown.join(u'\n')));
        m_refusal->show();
        return;
    }
    m_refusal->hide();
    // Accepting does not emit rejected, so the editor stays open with its edits for
    // getInclusions().
    m_window->accept();
}

QStringList AQVExclusionsNeoWndController::unstorablePaths()
{
    QStringList inclusions;
    QStringList exclusions;
    // Without an editor both lists stay empty, and nothing is reported as unstorable.
    getInclusions(inclusions, exclusions);
    QStringList unstorable;
    // Left-out folders are stored like chosen ones, so a bad name on either side blocks the save.
    for (const QString& path : inclusions + exclusions) {
        if (platform::paths::hasUnsafeCharacter(path))
            unstorable << path;
    }
    return unstorable;
}

void AQVExclusionsNeoWndController::cancel()
{
    // Goes through reject(), so the handler connected in windowDidLoad() does the clearing up.
    if (m_window)
        m_window->reject();
}

void AQVExclusionsNeoWndController::getInclusions(QStringList& inclusions, QStringList& exclusions)
{
    if (m_excView)
        m_excView->getInclusions(inclusions, exclusions);
}
