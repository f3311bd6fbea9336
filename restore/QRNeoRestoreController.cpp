/*
 * Asks where restored items should go and, when the user agrees, stores a changed default. The
 * constructor compares the proposed folder with the settings and remembers in m_wasDefault whether
 * it is the default already. onChangePath() replaces the folder but writes nothing; accept()
 * compares the final choice with the remembered state and calls storeDefault() only if they
 * differ. Callers read the result from destinationPath() after the dialog was accepted.
 */
#include "restore/QRNeoRestoreController.h"

#include "core/util/SettingsValues.h"
#include "interfaces/BackupContract.h"
#include "platform/log/Log.h"
#include "platform/settings/SettingsDomain.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// The chooser used unless setFolderChooser() replaces it. It returns an empty string when the user
// cancels, which onChangePath() relies on.
QString chooseFolder(QWidget* parent, const QString& start)
{
    return QFileDialog::getExistingDirectory(parent, QObject::tr("Restore Into"), start,
                                             QFileDialog::ShowDirsOnly);
}

} // namespace

QRNeoRestoreController::QRNeoRestoreController(platform::SettingsDomain& settings, const QString& destinationPath,
                                               QWidget* parent)
    : QDialog(parent), m_settings(settings), m_destinationPath(destinationPath), m_proposedPath(destinationPath),
      m_chooseFolder(chooseFolder)
{
    setWindowTitle(tr("Restore"));
    // Blocks the window this sheet belongs to, not the other windows of the application.
    setWindowModality(Qt::WindowModal);
    auto* layout = new QVBoxLayout(this);
    m_pathTextField = new QLabel(questionFor(m_destinationPath), this);
    m_pathTextField->setWordWrap(true);
    m_pathTextField->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(m_pathTextField);

    auto* folderLine = new QHBoxLayout();
    m_setDefaultButton = new QCheckBox(tr("Always restore into this folder"), this);
    folderLine->addWidget(m_setDefaultButton, 1);
    m_changePathButton = new QPushButton(tr("Choose Another Folder…"), this);
    folderLine->addWidget(m_changePathButton);
    layout->addLayout(folderLine);

    auto* buttons = new QDialogButtonBox(this);
    m_restoreButton = buttons->addButton(tr("Restore"), QDialogButtonBox::AcceptRole);
    m_restoreButton->setDefault(true);
    // Without a proposed folder there is nowhere to restore to, so the button waits until
    // onChangePath() has supplied one.
    m_restoreButton->setEnabled(!m_destinationPath.isEmpty());
    buttons->addButton(QDialogButtonBox::Cancel);
    layout->addWidget(buttons);

    const QVariantMap backup = m_settings.subDictionary(backupcontract::kSettingsKey);
    const std::optional<QString> stored =
        settingsvalues::stringOf(backup.value(backupcontract::kRestoreDestinationKey));
    // The fallback is true, so settings without this flag count as restoring to the origin and the
    // box starts unticked.
    const bool toOrigin = settingsvalues::boolOr(backup.value(backupcontract::kRestoreToOriginKey), true);
    // The stored folder counts as the default only while restoring to the origin is off and it
    // equals the proposed folder exactly. A different stored folder leaves the box unticked.
    m_wasDefault = !toOrigin && stored && !stored->isEmpty() && *stored == m_destinationPath;
    m_setDefaultButton->setChecked(m_wasDefault);

    connect(m_changePathButton, &QPushButton::clicked, this, &QRNeoRestoreController::onChangePath);
    connect(buttons, &QDialogButtonBox::accepted, this, &QRNeoRestoreController::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
}

QString QRNeoRestoreController::questionFor(const QString& destinationPath)
{
    return tr("Would you like to restore it back to the path: ") + u'\n' + u'"' + destinationPath + QStringLiteral("\"?");
}

void QRNeoRestoreController::onChangePath()
{
    const QString chosen = m_chooseFolder(this, m_destinationPath);
    // The user cancelled, so the folder and the tick stay as they were.
    if (chosen.isEmpty())
        return;
    m_destinationPath = chosen;
    // The tick was given for the former folder; the new one becomes the default only if the user
    // ticks again.
    m_setDefaultButton->setChecked(false);
    m_pathTextField->setText(questionFor(m_destinationPath));
    m_restoreButton->setEnabled(true);
}

void QRNeoRestoreController::accept()
{
    // The slot can be called without the button, so an empty folder is refused here too, and the
    // dialog stays open.
    if (m_destinationPath.isEmpty())
        return;
    const bool asDefault = m_setDefaultButton->isChecked();
    // Say "/a" is proposed and is the default. Choosing "/b" unticks the box, false differs from
    // true, and the default is taken back. If the box is ticked again, both flags are true but
    // "/b" differs from "/a", so "/b" is stored. If "/a" was not the default and the box stays
    // unticked, nothing is written, whichever folder was chosen.
    if (asDefault != m_wasDefault || (asDefault && m_destinationPath != m_proposedPath))
        storeDefault(asDefault);
    QDialog::accept();
}

// Only the two keys change, and only where the backup service has its settings.
void QRNeoRestoreController::storeDefault(bool asDefault)
{
    if (!m_settings.exists())
        return;
    platform::Error error;
    // The change is made to the map handed to the function, not to the one read in the
    // constructor, which may be outdated by now.
    const bool written = m_settings.update(
        [&](QVariantMap& domain) {
            const QVariant entry = domain.value(backupcontract::kSettingsKey);
            // Leaving here keeps the domain as it is: an entry that is no map is neither replaced
            // nor created.
            if (!settingsvalues::isMap(entry))
                return;
            QVariantMap backup = entry.toMap();
            // The two keys are written together because they depend on each other: a default
            // folder turns restoring to the origin off, and giving it up turns that on and clears
            // the folder.
            backup.insert(backupcontract::kRestoreToOriginKey, !asDefault);
            backup.insert(backupcontract::kRestoreDestinationKey, asDefault ? m_destinationPath : QString());
            domain.insert(backupcontract::kSettingsKey, backup);
        },
        &error);
    // A failure is only logged; accept() goes on and the restore is not held up by it.
    if (!written)
        QV_LOG("The default restore folder could not be stored: %s", qPrintable(error.description()));
}
