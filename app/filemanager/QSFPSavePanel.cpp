/*
 * Lets the user pick a remote folder from menus that are filled one level at a time. The first
 * show builds a root entry and asks for its folders; highlighting an entry asks for those below
 * it. A reply goes through fill, which adds entries carrying their remote path as data, and a
 * selection in the jump bar copies that path to m_path and decides whether OK is enabled. An empty
 * submenu stands for a level not read yet. setForSync or setForArchive has to come before the
 * first show, as the root level is loaded for that mode.
 */
#include "app/filemanager/QSFPSavePanel.h"

#include "app/filemanager/QSFPJumpBar.h"

#include <QDialogButtonBox>
#include <QFileInfo>
#include <QLabel>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

namespace {

constexpr int kMinimumWidth = 480;

QString lastComponent(const QString& path)
{
    return path.section(QLatin1Char('/'), -1, -1, QString::SectionSkipEmpty);
}

QString joined(const QString& folder, const QString& name)
{
    // "/" and "x" give "/x", "/a" and "x" give "/a/x", without a doubled slash.
    return folder.endsWith(QLatin1Char('/')) ? folder + name : folder + QLatin1Char('/') + name;
}

} // namespace

QSFPSavePanel::QSFPSavePanel(QSFPRemoteFolders& folders, QWidget* parent)
    : QDialog(parent),
      m_folders(folders),
      m_message(new QLabel(this)),
      m_jumpBar(new QSFPJumpBar(this)),
      m_note(new QLabel(this)),
      m_buttons(new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this))
{
    setWindowTitle(tr("Choose a Folder in Quarn Space"));
    setMinimumWidth(kMinimumWidth);
    m_message->setWordWrap(true);
    m_message->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_jumpBar->setAccessibleName(tr("Folder in Quarn Space"));
    m_note->setWordWrap(true);
    m_note->hide();
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_message);
    layout->addWidget(m_jumpBar);
    layout->addWidget(m_note);
    layout->addStretch();
    layout->addWidget(m_buttons);
    m_buttons->button(QDialogButtonBox::Ok)->setEnabled(false);

    // Connected before any menu exists, because the bar's setMenu reports the root's selection at
    // once.
    connect(m_jumpBar, &QSFPJumpBar::itemSelected, this, &QSFPSavePanel::itemSelected);
    connect(m_jumpBar, &QSFPJumpBar::itemHighlighted, this, &QSFPSavePanel::itemHighlighted);
    connect(m_buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(m_buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
}

QString QSFPSavePanel::possibleRemoteFolderName(const QStringList& localPaths)
{
    if (localPaths.isEmpty())
        return {};
    if (localPaths.size() > 1)
        return QStringLiteral("/");
    const QFileInfo item(localPaths.first());
    // A folder /home/u/Docs and a file /home/u/Docs/a.txt both give "Docs". A path that does not
    // exist counts as a file.
    return item.isDir() ? lastComponent(item.absoluteFilePath()) : lastComponent(item.absolutePath());
}

void QSFPSavePanel::setForSync(const QString& localPath)
{
    m_isSync = true;
    m_possibleRemoteFolderName = possibleRemoteFolderName({localPath});
    m_message->setText(tr("Where do you want to sync\n\n%1?").arg(localPath));
}

void QSFPSavePanel::setForArchive(const QStringList& localPaths)
{
    if (localPaths.isEmpty())
        return;
    m_isSync = false;
    m_possibleRemoteFolderName = possibleRemoteFolderName(localPaths);
    m_message->setText(localPaths.size() == 1 ? tr("Do you want to archive\n\n%1?").arg(localPaths.first())
                                              : tr("Do you want to archive selected files?"));
}

QString QSFPSavePanel::messageText() const
{
    return m_message->text();
}

QString QSFPSavePanel::noteText() const
{
    return m_note->isHidden() ? QString() : m_note->text();
}

bool QSFPSavePanel::isOkEnabled() const
{
    return m_buttons->button(QDialogButtonBox::Ok)->isEnabled();
}

void QSFPSavePanel::showEvent(QShowEvent* event)
{
    if (!m_built)
        buildMenus();
    QDialog::showEvent(event);
}

void QSFPSavePanel::buildMenus()
{
    m_built = true;
    m_topMenu = new QMenu(this);
    QAction* root = m_topMenu->addAction(QIcon::fromTheme(QStringLiteral("user-home"),
                                                          style()->standardIcon(QStyle::SP_DirHomeIcon)),
                                         kRootTitle);
    // Has to be set before the bar gets the menu, since itemSelected reads it straight away.
    root->setData(kRootPath);
    root->setMenu(new QMenu(m_topMenu));
    m_topMenu->addSeparator();
    m_jumpBar->setMenu(m_topMenu);
    // This is the one load that may move the selection; those started by highlighting pass false.
    load(root, m_isSync);
}

void QSFPSavePanel::load(QAction* folder, bool selectMatch)
{
    QMenu* menu = folder->menu();
    // There is nothing to ask for an entry without a submenu, a level already filled or one whose
    // reply is still due.
    if (!menu || !menu->isEmpty() || m_pending.contains(menu))
        return;
    m_pending.insert(menu);
    const QString remoteFolder = folder->data().toString();
    QPointer<QSFPSavePanel> self(this);
    QPointer<QAction> entry(folder);
    m_folders.foldersOf(remoteFolder, [self, entry, remoteFolder, selectMatch](const QSFPRemoteFolders::Level& level) {
        if (self && entry)
            self->fill(entry, remoteFolder, selectMatch, level);
    });
}

void QSFPSavePanel::fill(QAction* folder, const QString& remoteFolder, bool selectMatch,
                         const QSFPRemoteFolders::Level& level)
{
    QMenu* menu = folder->menu();
    m_pending.remove(menu);
    if (!menu)
        return;
    if (!level.answered) {
        m_note->setText(tr("The folders of Quarn Space could not be read just now. "
                           "Open the folder again in a moment, or check that QuarnDrive Vask is signed in."));
        m_note->show();
    }
    const QIcon folderIcon = QIcon::fromTheme(QStringLiteral("folder"), style()->standardIcon(QStyle::SP_DirIcon));
    QAction* match = nullptr;
    for (qsizetype i = 0; i < level.folders.size(); ++i) {
        const QString& path = level.folders.at(i);
        QAction* entry = menu->addAction(folderIcon, lastComponent(path));
        entry->setData(path);
        // value() gives false for a missing flag. The submenu is left empty: it gives the entry
        // its arrow and gives load something to fill.
        if (level.hasSubfolders.value(i))
            entry->setMenu(new QMenu(menu));
        if (!match && entry->text() == m_possibleRemoteFolderName)
            match = entry;
    }
    // In sync mode a level without a folder of the local folder's name gets an extra entry for it:
    // under /Work, "Docs" offers /Work/Docs. Just the path is offered; nothing is created here.
    if (m_isSync && !match && !m_possibleRemoteFolderName.isEmpty()) {
        menu->addSeparator();
        match = menu->addAction(QIcon::fromTheme(QStringLiteral("folder-new"),
                                                 style()->standardIcon(QStyle::SP_FileDialogNewFolder)),
                                lastComponent(m_possibleRemoteFolderName));
        match->setData(joined(remoteFolder, m_possibleRemoteFolderName));
    }
    // setMenu restyled the tree as it was then, so entries added since need it here.
    m_jumpBar->restyleMenu(menu);
    if (menu->isEmpty() && level.answered) {
        // Nothing below it: no arrow that opens an empty menu. (A level the
        // service did not answer stays empty, so opening it asks again.)
        folder->setMenu(nullptr);
        // Deleted later because the menu may be open at this moment, its entry being highlighted.
        menu->deleteLater();
    }
    if (selectMatch && m_isSync && match)
        m_jumpBar->selectItem(match);
    emit levelLoaded(remoteFolder);
}

void QSFPSavePanel::itemHighlighted(QAction* item)
{
    if (item && !item->isSeparator())
        load(item, false);
}

void QSFPSavePanel::itemSelected(const QList<int>& indexPath)
{
    const QAction* item = m_jumpBar->itemAtIndexPath(indexPath);
    m_path = item ? item->data().toString() : QString();
    // The root is accepted for archiving and turned down for syncing. An index path that leads to
    // no entry leaves m_path empty and OK disabled.
    m_buttons->button(QDialogButtonBox::Ok)->setEnabled(!m_path.isEmpty() && !(m_isSync && m_path == kRootPath));
}
