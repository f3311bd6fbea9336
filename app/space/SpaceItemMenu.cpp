/*
 * Builds one context menu, shapes it for the selected remote items and carries out what the user
 * picks. popupForItems() gathers facts on the worker thread, then menuForItem() runs back on this
 * object's thread, stores facts and shape, and sets which entries show. The commands read that
 * stored state when triggered, ask their questions there, and hand copies of what they need to
 * later(). Facts and commands share a single worker, so they run in the order they were queued.
 */
#include "app/space/SpaceItemMenu.h"

#include "app/space/QSNeoOperationPerformer.h"
#include "app/space/QSNeoSpacePaths.h"
#include "app/space/QSyncClient.h"

#include "core/snapshot/FileAttributeKeys.h"
#include "platform/log/Log.h"
#include "platform/notify/NotificationCenter.h"

#include <QMenu>
#include <QMimeDatabase>

#include <algorithm>

using spacemenurules::Item;

namespace {
const QString kTrashContents = QStringLiteral("*");
const QString kNewFolderName = QStringLiteral("New Folder");
} // namespace

SpaceItemMenu::SpaceItemMenu(QSyncClient& client, QSNeoOperationPerformer& performer, Dependencies dependencies,
                             QObject* parent)
    : QObject(parent), m_client(client), m_performer(performer), m_deps(std::move(dependencies))
{
    // One worker: commands reach the service in the order they were picked.
    m_worker.setMaxThreadCount(1);
    buildMenu();
    // openFile() and showContent() post kRootPathChanged themselves, so m_currentPath follows the
    // menu's own navigation as well as other posts of it.
    m_rootObserver = platform::NotificationCenter::defaultCenter().addObserver(
        kRootPathChanged, QVariant(), [this](const platform::Notification& note) {
            if (note.object.typeId() == QMetaType::QString)
                m_currentPath = note.object.toString();
        });
}

SpaceItemMenu::~SpaceItemMenu()
{
    // The observer and the queued jobs hold this object's pointer, so the observer goes first and
    // the queue is then waited for. The menu has no parent, since a QWidget cannot have a plain
    // QObject as one, and is deleted by hand; its submenus go with it.
    platform::NotificationCenter::defaultCenter().removeObserver(m_rootObserver);
    waitForCommands();
    delete m_menu;
}

void SpaceItemMenu::waitForCommands()
{
    m_worker.waitForDone();
}

// Registers the entry under its Item, the key by which menuForItem() finds it again. A null
// command connects nothing, as for Cancel, where closing the menu is enough.
QAction* SpaceItemMenu::addItem(Item item, const QString& title, void (SpaceItemMenu::*command)())
{
    QAction* action = m_menu->addAction(title);
    if (command)
        connect(action, &QAction::triggered, this, command);
    m_actions.insert(item, action);
    return action;
}

// The order of the calls is the order on screen. Submenus and separators go into m_actions too, so
// that the shape can hide them; the two Share entries do not, and come and go with ShareGroup.
void SpaceItemMenu::buildMenu()
{
    m_menu = new QMenu;
    addItem(Item::Open, tr("Open"), &SpaceItemMenu::openFile);
    m_openWith = new QMenu(tr("Open With"), m_menu);
    m_actions.insert(Item::OpenWith, m_menu->addMenu(m_openWith));
    addItem(Item::ShowContent, tr("Show Content"), &SpaceItemMenu::showContent);
    addItem(Item::ShowInFileManager, tr("Show in File Manager"), &SpaceItemMenu::showInFinder);
    m_actions.insert(Item::Separator1, m_menu->addSeparator());
    addItem(Item::Upload, tr("Upload…"), &SpaceItemMenu::upload);
    addItem(Item::NewFolder, tr("New Folder…"), &SpaceItemMenu::newFolder);
    addItem(Item::Download, tr("Download…"), &SpaceItemMenu::download);
    m_actions.insert(Item::Separator2, m_menu->addSeparator());
    addItem(Item::StartStopSync, spacemenurules::kStartSyncTitle, &SpaceItemMenu::startStopSync);
    addItem(Item::IncludeExcludeSync, spacemenurules::kExcludeTitle, &SpaceItemMenu::includeExcludeFromSync);
    m_share = new QMenu(tr("Share"), m_menu);
    connect(m_share->addAction(tr("Copy Link")), &QAction::triggered, this, &SpaceItemMenu::shareByLink);
    connect(m_share->addAction(tr("Share by E-mail…")), &QAction::triggered, this, &SpaceItemMenu::shareByEmail);
    m_actions.insert(Item::ShareGroup, m_menu->addMenu(m_share));
    m_actions.insert(Item::Separator3, m_menu->addSeparator());
    addItem(Item::Rename, tr("Rename"), &SpaceItemMenu::rename);
    addItem(Item::Restore, tr("Restore"), &SpaceItemMenu::restore);
    addItem(Item::Delete, tr("Delete"), &SpaceItemMenu::deleteFile);
    addItem(Item::EmptyTrash, tr("Empty Trash…"), &SpaceItemMenu::emptyTrash);
    m_actions.insert(Item::Separator4, m_menu->addSeparator());
    addItem(Item::Cancel, tr("Cancel"), nullptr);
    for (QAction* action : std::as_const(m_actions))
        action->setVisible(false);
}

// Runs on the worker when called from popupForItems(), because it asks the sync client several
// questions. It returns early where the remaining facts do not apply, leaving those at their
// defaults: for none or several paths, for the trash itself, and for items inside the trash.
spacemenurules::Facts SpaceItemMenu::gatherFacts(const QStringList& paths) const
{
    spacemenurules::Facts facts;
    facts.paths = paths;
    facts.currentPath = m_currentPath;
    if (paths.size() != 1)
        return facts;
    const QString& path = paths.first();
    if (spacemenurules::isTrash(path)) {
        const std::optional<QVariantList> listed = m_client.contentOfDirectoryAtPath(path, false, false);
        // A listing that failed counts as an empty trash.
        facts.trashHasEntries = listed && !listed->isEmpty();
        return facts;
    }
    if (spacemenurules::isInsideTrash(path))
        return facts;
    const std::optional<QVariantMap> info = m_client.remoteFileInfo(path);
    facts.isDirectory = info && info->value(NSFileType).toString() == NSFileTypeDirectory;
    const std::optional<QString> local = m_client.localSyncPathOfRemotePath(path);
    facts.inSync = local.has_value();
    if (local)
        m_client.folderTable().isPathInSync(*local, &facts.isSyncRoot);
    // Exclusion is looked up for synced items below a sync root; an unsynced item has nothing to
    // be excluded from.
    if (facts.inSync && !facts.isSyncRoot) {
        facts.isBaseOfExclusion = true;
        facts.excluded = m_client.isRemotePathExcluded(path, &facts.isBaseOfExclusion);
    }
    return facts;
}

// Applies the shape to the existing actions instead of building a new menu. The facts and shape
// stay in place until the next call, and the commands rely on them, so both are set before the
// menu is shown.
QMenu* SpaceItemMenu::menuForItem(const spacemenurules::Facts& facts)
{
    QV_LOG("Menu For Item ...........currentPath: %s", qPrintable(m_currentPath));
    m_facts = facts;
    m_shape = spacemenurules::shapeFor(facts);
    for (auto it = m_actions.cbegin(); it != m_actions.cend(); ++it)
        it.value()->setVisible(m_shape.shown.contains(it.key()));
    QAction* startStop = m_actions.value(Item::StartStopSync);
    // With an empty title the default text replaces whatever an earlier selection left on the
    // shared action.
    startStop->setText(m_shape.startStopSync.title.isEmpty() ? spacemenurules::kStartSyncTitle
                                                             : m_shape.startStopSync.title);
    startStop->setData(m_shape.startStopSync.tag);
    QAction* includeExclude = m_actions.value(Item::IncludeExcludeSync);
    includeExclude->setText(m_shape.includeExcludeSync.title.isEmpty() ? spacemenurules::kExcludeTitle
                                                                       : m_shape.includeExcludeSync.title);
    includeExclude->setData(m_shape.includeExcludeSync.tag);
    if (m_shape.shown.contains(Item::OpenWith))
        fillOpenWith();
    return m_menu;
}

void SpaceItemMenu::fillOpenWith()
{
    m_openWith->clear();
    const std::optional<QString> path = onePath();
    // The path is remote, so the type is taken from the name's extension without reading a file:
    // report.pdf gives application/pdf.
    const QMimeType type = QMimeDatabase().mimeTypeForFile(qsneospacepaths::nameOf(path.value_or(QString())),
                                                           QMimeDatabase::MatchExtension);
    for (const DesktopApplications::Application& application : m_deps.applications.handlersForMimeType(type.name())) {
        QAction* action = m_openWith->addAction(application.name);
        connect(action, &QAction::triggered, this, [this, id = application.id] { openFileWith(id); });
    }
    if (m_openWith->isEmpty())
        m_openWith->addAction(tr("No application"))->setEnabled(false);
}

// The client's answers may take time, so the facts are gathered on the worker and the menu appears
// later, after commands already queued. The caller gets no result; menuShown() tells when the menu
// is up.
void SpaceItemMenu::popupForItems(const QStringList& paths, const QPoint& globalPosition)
{
    m_worker.start([this, paths, globalPosition] {
        const spacemenurules::Facts facts = gatherFacts(paths);
        QMetaObject::invokeMethod(
            this,
            [this, facts, globalPosition] {
                QMenu* menu = menuForItem(facts);
                // Nothing to offer (an empty trash): no menu, rather than an
                // empty one that would take the mouse and show nothing.
                const QList<QAction*> actions = menu->actions();
                // Separators do not count, as a menu of separators alone offers nothing to pick.
                if (std::none_of(actions.begin(), actions.end(),
                                 [](const QAction* action) { return action->isVisible() && !action->isSeparator(); }))
                    return;
                menu->popup(globalPosition);
                emit menuShown();
            },
            Qt::QueuedConnection);
    });
}

// Counts the paths the shape chose for the menu, which need not equal the selection in
// m_facts.paths. Commands for a single item do nothing when this is empty.
std::optional<QString> SpaceItemMenu::onePath() const
{
    return m_shape.menuForPaths.size() == 1 ? std::optional<QString>(m_shape.menuForPaths.first()) : std::nullopt;
}

// The work runs off the main thread, so it must not touch widgets or m_shape, which the next menu
// may replace. Capture copies, and queue any dialog back to this object.
void SpaceItemMenu::later(std::function<void()> work)
{
    m_worker.start(std::move(work));
}

// ---- The commands ---------------------------------------------------------------------

void SpaceItemMenu::openFile()
{
    const std::optional<QString> path = onePath();
    if (!path)
        return;
    // isDirectory describes the sole selected path, so it counts only if the menu acts on that
    // same path. The folder is then entered by changing the current root, with no worker job.
    if (m_facts.isDirectory && m_facts.paths == QStringList{*path}) {
        platform::NotificationCenter::defaultCenter().post(kRootPathChanged, *path);
        return;
    }
    later([this, path = *path] { m_performer.openItem(path); });
}

void SpaceItemMenu::openFileWith(const QString& applicationId)
{
    if (applicationId.isEmpty())
        return;
    const QStringList paths = m_shape.menuForPaths;
    later([this, paths, applicationId] {
        for (const QString& path : paths)
            m_performer.openItem(path, applicationId);
    });
}

void SpaceItemMenu::emptyTrash()
{
    if (!m_deps.confirm({tr("Confirm empty trash"), tr("Are you sure you want to empty the trash?"), tr("Empty")}))
        return;
    // Passes false as deleteFile() does for items inside the trash, where a delete is final.
    later([this] { m_performer.deleteItems(qsneospacepaths::joined(qsneospacepaths::kTrash, kTrashContents), false); });
}

void SpaceItemMenu::showInFinder()
{
    const std::optional<QString> path = onePath();
    if (!path)
        return;
    later([this, path = *path] {
        // The lookup stays on the worker, and the file manager call goes back to this object's
        // thread. Without a local path the command ends with nothing shown.
        const std::optional<QString> local = m_performer.localPathForRemotePath(path);
        if (!local)
            return;
        QMetaObject::invokeMethod(this, [this, local = *local] { m_deps.showInFileManager(local); },
                                  Qt::QueuedConnection);
    });
}

void SpaceItemMenu::download()
{
    const QString folder = m_deps.chooseLocalFolder();
    if (folder.isEmpty())
        return;
    const QStringList paths = m_shape.menuForPaths;
    later([this, paths, folder] {
        for (const QString& path : paths)
            m_performer.downloadItem(path, folder);
    });
}

void SpaceItemMenu::upload()
{
    const QStringList chosen = m_deps.chooseItemsToUpload();
    // Fixed now, so the upload goes to this folder even if the user moves on before the job runs.
    const QString folder = m_currentPath;
    later([this, chosen, folder] {
        for (const QString& local : chosen)
            m_performer.copyItemsIntoSpace(folder, local);
    });
}

void SpaceItemMenu::newFolder()
{
    const Question question{tr("New Folder"), tr("Enter a name for the new folder."), tr("Create")};
    const std::optional<QString> name = m_deps.askText(question, kNewFolderName);
    if (!name)
        return;
    // The name becomes one component in the current folder, never a way out of it.
    if (const auto refused = qsneospacepaths::checkTypedName(*name, {})) {
        m_deps.alert(refused->message, refused->informativeText);
        return;
    }
    const QString folder = m_currentPath.isEmpty() ? QStringLiteral("/") : m_currentPath;
    later([this, path = qsneospacepaths::joined(folder, *name)] { m_performer.createFolder(path); });
}

void SpaceItemMenu::startStopSync()
{
    const QStringList paths = m_shape.menuForPaths;
    // Stopping needs no further input and covers every path of the menu; starting pairs one remote
    // path with one chosen local folder.
    if (m_shape.startStopSync.tag == spacemenurules::kTagStop) {
        later([this, paths] {
            for (const QString& path : paths)
                m_client.removeSyncPath(path);
        });
        return;
    }
    if (m_shape.startStopSync.tag != spacemenurules::kTagStart)
        return;
    const QString chosen = m_deps.chooseLocalFolder();
    if (chosen.isEmpty())
        return;
    if (m_client.folderTable().isPathInSync(chosen)) {
        QV_LOG("Error!!! Selected path is already in sync!");
        return;
    }
    if (const std::optional<QString> path = onePath())
        later([this, path = *path, chosen] { m_client.addSyncPath(path, chosen); });
}

void SpaceItemMenu::shareByLink()
{
    const std::optional<QString> path = onePath();
    if (!path)
        return;
    const bool isDirectory = m_facts.isDirectory;
    later([this, path = *path, isDirectory] {
        const std::optional<QString> link = m_client.linkForSharingFile(path, isDirectory);
        QMetaObject::invokeMethod(
            this,
            [this, link] {
                // A missing and an empty link are both reported as an error. If the clipboard does
                // not take the link, the alert shows it so that it is not lost.
                if (!link || link->isEmpty())
                    m_deps.alert(tr("Error in remote request."), QString());
                else if (!m_deps.copyToClipboard(*link))
                    m_deps.alert(tr("Public link is: %1").arg(*link), QString());
            },
            Qt::QueuedConnection);
    });
}

void SpaceItemMenu::shareByEmail()
{
    // Nothing is sent from here: the paths are posted for an observer to act on, as in rename().
    platform::NotificationCenter::defaultCenter().post(kFileShareByEmail, m_shape.menuForPaths);
}

void SpaceItemMenu::rename()
{
    platform::NotificationCenter::defaultCenter().post(kFileRename, m_shape.menuForPaths);
}

void SpaceItemMenu::restore()
{
    const QStringList paths = m_shape.menuForPaths;
    later([this, paths] {
        for (const QString& path : paths)
            m_client.restoreFile(path);
    });
}

void SpaceItemMenu::deleteFile()
{
    const QStringList paths = m_shape.menuForPaths;
    // One item from the trash is enough to ask, and a refusal cancels the whole selection. With
    // one path in the trash and one outside, the user is asked once, then deleteItems() gets false
    // for the first and true for the second.
    const bool forGood = std::any_of(paths.begin(), paths.end(), spacemenurules::isInsideTrash);
    // Items already in the trash go for good: the user says so first.
    if (forGood && !m_deps.confirm({tr("Delete permanently?"), tr("Items deleted from the trash cannot be restored."),
                                    tr("Delete")}))
        return;
    later([this, paths] {
        for (const QString& path : paths)
            m_performer.deleteItems(path, !spacemenurules::isInsideTrash(path));
    });
}

void SpaceItemMenu::showContent()
{
    if (const std::optional<QString> path = onePath())
        platform::NotificationCenter::defaultCenter().post(kRootPathChanged, *path);
}

void SpaceItemMenu::includeExcludeFromSync()
{
    const std::optional<QString> path = onePath();
    if (!path)
        return;
    // Copied before the job is queued, since another menu may replace m_shape by the time it runs.
    // A tag that is neither exclude nor include does nothing.
    const int tag = m_shape.includeExcludeSync.tag;
    later([this, path = *path, tag] {
        if (tag == spacemenurules::kTagExclude)
            m_client.excludeSyncPath(path);
        else if (tag == spacemenurules::kTagInclude)
            m_client.includeSyncPath(path);
    });
}
