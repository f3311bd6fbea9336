// The file-space item menu: which items a selection shows (a table of
// cases), what the service is asked to find that out, and the commands that
// act on the server or need the user's word first.
#include "app/space/tests/FakeSyncService.h"

#include "app/space/QSNeoOperationPerformer.h"
#include "app/space/QSNeoSpaceSharedConfig.h"
#include "app/space/SpaceItemMenu.h"
#include "app/space/SpaceMenuRules.h"

#include "interfaces/UploadingItemAttributes.h"
#include "platform/bus/tests/EventLoopWait.h"
#include "platform/notify/NotificationCenter.h"
#include "platform/testsupport/TemporaryHome.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QMenu>
#include <QSignalSpy>

namespace {

using namespace spacemenurules;
// Both time limits of the fixture's client use this value, so the check of a silent service fails
// over in a fraction of a second instead of holding up the run.
constexpr std::chrono::milliseconds kShortLimit{300};

// Items common to the cases of the first table, all of which select a single path outside the
// trash. The background, the root, several items and the trash have sets of their own and must not
// be built from this one.
QSet<Item> sharedSingleItems()
{
    return {Item::Open, Item::Delete, Item::Download, Item::Rename, Item::Separator1, Item::Separator3,
            Item::ShareGroup};
}

TEST(SpaceMenuRules, ShowsTheItemsOfEachKindOfSelection)
{
    // The flags stand in the order directory, in sync, sync root, excluded, base of exclusion; a
    // swapped pair would still compile. The folder shown stays /Docs even for paths elsewhere, so
    // a case's result has to come from its path and flags.
    const auto single = [](const QString& path, bool dir, bool inSync, bool root, bool excluded, bool base) {
        Facts facts;
        facts.paths = {path};
        facts.currentPath = "/Docs";
        facts.isDirectory = dir;
        facts.inSync = inSync;
        facts.isSyncRoot = root;
        facts.excluded = excluded;
        facts.isBaseOfExclusion = base;
        return facts;
    };
    // QSet's + returns a new union, so a case adds its extras without changing the set the next
    // case starts from.
    const QSet<Item> base = sharedSingleItems();
    // A toggle may be expected although its item is hidden. "file outside every sync folder" has
    // no StartStopSync among its items, yet still names kTagStart and its title; "file in a sync
    // folder" does the same with kTagExclude.
    const struct {
        const char* name;
        Facts facts;
        QSet<Item> shown;
        Toggle startStop;
        Toggle includeExclude;
    } cases[] = {
        {"folder outside every sync folder", single("/Docs/F", true, false, false, false, false),
         base + QSet<Item>{Item::StartStopSync}, {kTagStart, kStartSyncTitle}, {}},
        {"file outside every sync folder", single("/Docs/f.txt", false, false, false, false, false),
         base + QSet<Item>{Item::OpenWith}, {kTagStart, kStartSyncTitle}, {}},
        {"a sync folder", single("/Work", true, true, true, false, false),
         base + QSet<Item>{Item::StartStopSync, Item::ShowInFileManager}, {kTagStop, kStopSyncTitle}, {}},
        {"folder in a sync folder", single("/Work/A", true, true, false, false, false),
         base + QSet<Item>{Item::IncludeExcludeSync, Item::ShowInFileManager}, {}, {kTagExclude, kExcludeTitle}},
        {"folder excluded at its own path", single("/Work/A", true, true, false, true, true),
         base + QSet<Item>{Item::IncludeExcludeSync, Item::ShowInFileManager}, {}, {kTagInclude, kIncludeTitle}},
        {"folder inside an excluded folder", single("/Work/A/B", true, true, false, true, false),
         base + QSet<Item>{Item::ShowInFileManager}, {}, {}},
        {"file in a sync folder", single("/Work/a.txt", false, true, false, false, false),
         base + QSet<Item>{Item::OpenWith, Item::ShowInFileManager}, {}, {kTagExclude, kExcludeTitle}},
        {"application folder outside the sync", single("/Apps/Tool.app", true, false, false, false, false),
         base + QSet<Item>{Item::ShowContent}, {kTagStart, kStartSyncTitle}, {}},
        {"application folder in a sync folder", single("/Work/Tool.app", true, true, false, false, false),
         base + QSet<Item>{Item::ShowContent, Item::ShowInFileManager}, {}, {kTagExclude, kExcludeTitle}},
        {"a top-level folder named like the trash is ordinary", single("/Trashcan", true, false, false, false, false),
         base + QSet<Item>{Item::StartStopSync}, {kTagStart, kStartSyncTitle}, {}},
    };
    for (const auto& c : cases) {
        // The rules turn plain facts into a shape with no service, menu or event loop involved, so
        // a failure here lies in the rules and not in how the facts were gathered.
        const Shape shape = shapeFor(c.facts);
        EXPECT_EQ(shape.shown, c.shown) << c.name;
        EXPECT_EQ(shape.menuForPaths, c.facts.paths) << c.name;
        // A toggle is compared when its item is shown or when the case names a tag of zero or
        // more. The second half covers the hidden toggles, whose tag and title are set all the
        // same.
        if (c.shown.contains(Item::StartStopSync) || c.startStop.tag >= 0) {
            EXPECT_EQ(shape.startStopSync.tag, c.startStop.tag) << c.name;
            EXPECT_EQ(shape.startStopSync.title, c.startStop.title) << c.name;
        }
        if (c.shown.contains(Item::IncludeExcludeSync) || c.includeExclude.tag >= 0) {
            EXPECT_EQ(shape.includeExcludeSync.tag, c.includeExclude.tag) << c.name;
            EXPECT_EQ(shape.includeExcludeSync.title, c.includeExclude.title) << c.name;
        }
    }
}

TEST(SpaceMenuRules, BackgroundSeveralItemsAndTheTrash)
{
    Facts facts;
    facts.currentPath = "/Docs";
    // The trash itself and the things in it are different selections: /Trash is picked while / is
    // shown, and /Trash/old.txt while /Trash is shown. For the trash itself, trashHasEntries alone
    // decides between EmptyTrash and an empty set.
    const struct {
        const char* name;
        QStringList paths;
        QString current;
        bool trashHasEntries;
        QSet<Item> shown;
    } cases[] = {
        {"background", {}, "/Docs", false, {Item::Upload, Item::NewFolder, Item::Separator2, Item::ShareGroup}},
        {"the root alone", {"/"}, "/", false, {Item::Upload, Item::NewFolder, Item::Separator2, Item::ShareGroup}},
        {"several items", {"/Docs/a", "/Docs/b"}, "/Docs", false, {Item::Delete}},
        {"several items in the trash", {"/Trash/a", "/Trash/b"}, "/Trash", false, {Item::Delete, Item::Restore}},
        {"a full trash", {"/Trash"}, "/", true, {Item::EmptyTrash}},
        {"an empty trash", {"/Trash"}, "/", false, {}},
        {"an item in the trash", {"/Trash/old.txt"}, "/Trash", false, {Item::Restore, Item::Delete}},
    };
    for (const auto& c : cases) {
        // One Facts object serves the whole table. These three fields are overwritten in each
        // round and the others keep their defaults; a case that needs another flag must also reset
        // it for the cases after it.
        facts.paths = c.paths;
        facts.currentPath = c.current;
        facts.trashHasEntries = c.trashHasEntries;
        const Shape shape = shapeFor(facts);
        EXPECT_EQ(shape.shown, c.shown) << c.name;
        // Commands of the background act on the folder shown.
        EXPECT_EQ(shape.menuForPaths, c.paths.isEmpty() || c.paths == QStringList{"/"} ? QStringList{c.current} : c.paths)
            << c.name;
    }
}

// Runs the real client, performer and menu on a fake service. Dialogs, clipboard and file manager
// are lambdas that hand back what a test put in the members below and record what they were given.
// A test sets the answers, calls build() for a selection, runs a command, then reads the recorders
// or the service's calls.
class SpaceMenu : public ::testing::Test {
protected:
    SpaceMenu()
    {
        // Both folders lie in the temporary home. New folders and uploads are staged in the
        // uploading folder, where the tests look for them, so nothing outside the home is touched.
        service->cache = home.filePath("support/QuarnSpaceCache");
        service->uploading = home.filePath("support/QuarnSpaceUploading");
        service->syncFolders = {{"/Work", home.filePath("Work")}};
        // The service's starting state: /Work is a sync root, /Work/A a folder in it that is
        // excluded at its own path, /Docs a folder outside the sync, and the trash holds one
        // entry. Several tests rely on these, for instance on /Work/A offering "include" and not
        // "exclude".
        service->remoteInfo = {{"/Work/A", QVariantMap{{"NSFileType", "NSFileTypeDirectory"}}},
                               {"/Work", QVariantMap{{"NSFileType", "NSFileTypeDirectory"}}},
                               {"/Docs", QVariantMap{{"NSFileType", "NSFileTypeDirectory"}}}};
        service->excludedRemotePaths = {"/Work/A"};
        service->listings = {{"/Trash", QVariantList{QVariantMap{{"path", "/Trash/x"}}}}};
        QDir().mkpath(service->cache);
        QDir().mkpath(service->uploading);
        QDir().mkpath(home.filePath("Work/A"));
        QSyncClient::Options options;
        options.callTimeout = kShortLimit;
        options.snapshotTimeout = kShortLimit;
        options.serviceName.clear();
        client = std::make_unique<QSyncClient>(service, options);
        // The cache folder is fetched through the client when the config calls the lambda, not
        // copied here.
        config = std::make_unique<QSNeoSpaceSharedConfig>([this] { return client->cacheDir(); },
                                                          [] { return QVariantMap(); });
        QSNeoOperationPerformer::Dependencies performerDependencies;
        performerDependencies.moveToTrash = [](const QString& path) { return QFile::moveToTrash(path); };
        performerDependencies.openFile = [](const QString&, const QString&) { return true; };
        // The performer's own alerts are dropped. What lands in `alerts` therefore comes from the
        // menu's alert callback alone.
        performerDependencies.showAlert = [](const QString&) {};
        performer = std::make_unique<QSNeoOperationPerformer>(*client, *config, performerDependencies);

        SpaceItemMenu::Dependencies dependencies;
        // The lambdas read the members at the moment of the call, so a test can change the answer
        // between two commands on the same menu. An empty folder means the user chose none.
        dependencies.chooseLocalFolder = [this] { return chosenFolder; };
        dependencies.chooseItemsToUpload = [this] { return chosenItems; };
        // An empty optional means the question was cancelled, which differs from an empty name:
        // the latter is an answer, and newFolder() refuses it with an alert.
        dependencies.askText = [this](const SpaceItemMenu::Question& question, const QString&) {
            asked << question.message;
            return typedName;
        };
        dependencies.confirm = [this](const SpaceItemMenu::Question& question) {
            asked << question.message;
            return accept;
        };
        dependencies.alert = [this](const QString& message, const QString&) { alerts << message; };
        // The text is recorded before the result is returned, so a refused copy still appears in
        // `copied`.
        dependencies.copyToClipboard = [this](const QString& text) {
            copied << text;
            return clipboardTakes;
        };
        dependencies.showInFileManager = [this](const QString& local) { revealed << local; };
        dependencies.applications = DesktopApplications({home.filePath("applications")});
        menu = std::make_unique<SpaceItemMenu>(*client, *performer, dependencies);
        menu->setCurrentPath("/Docs");
    }

    // Takes the same two steps as a right-click but in the calling thread, without opening a menu.
    // Commands act on the paths of the latest build(), so a test must call it again to change the
    // selection.
    void build(const QStringList& paths) { menu->menuForItem(menu->gatherFacts(paths)); }
    QStringList serviceCalls()
    {
        // Commands may still be at work when they return; reading the calls without waiting could
        // miss some. The list grows until clearCalls(), so it can hold the calls of several
        // commands.
        menu->waitForCommands();
        return service->calls();
    }
    // The commands' work has ended and its answers reached the window's thread.
    void settle()
    {
        menu->waitForCommands();
        // This has to follow the wait: answers are queued for this thread by the work, and
        // processing events earlier would leave them undelivered.
        QCoreApplication::processEvents();
    }

    // Members are destroyed in reverse order: the menu goes before the performer, config and
    // client it was built on, and the temporary home outlives them all.
    platform::testing::TemporaryHome home;
    std::shared_ptr<FakeSyncService> service = std::make_shared<FakeSyncService>();
    std::unique_ptr<QSyncClient> client;
    std::unique_ptr<QSNeoSpaceSharedConfig> config;
    std::unique_ptr<QSNeoOperationPerformer> performer;
    std::unique_ptr<SpaceItemMenu> menu;
    QString chosenFolder;
    QStringList chosenItems;
    std::optional<QString> typedName;
    bool clipboardTakes = true;
    QStringList copied;
    QStringList revealed;
    bool accept = false;
    QStringList asked;
    QStringList alerts;
};

TEST_F(SpaceMenu, AsksTheServiceWhatTheMenuShows)
{
    // The facts come from different parts of the service's state: the directory flag from
    // NSFileType in remoteInfo, inSync from lying under /Work, and excluded from
    // excludedRemotePaths.
    const Facts excluded = menu->gatherFacts({"/Work/A"});
    EXPECT_TRUE(excluded.isDirectory);
    EXPECT_TRUE(excluded.inSync);
    EXPECT_FALSE(excluded.isSyncRoot);
    EXPECT_TRUE(excluded.excluded);
    build({"/Work/A"});
    EXPECT_TRUE(menu->action(Item::IncludeExcludeSync)->isVisible());
    EXPECT_EQ(menu->action(Item::IncludeExcludeSync)->text(), kIncludeTitle);

    EXPECT_TRUE(menu->gatherFacts({"/Work"}).isSyncRoot);
    EXPECT_TRUE(menu->gatherFacts({"/Trash"}).trashHasEntries);
    build({"/Trash"});
    EXPECT_TRUE(menu->action(Item::EmptyTrash)->isVisible());
    EXPECT_FALSE(menu->action(Item::Open)->isVisible());

    // A service that does not answer gives a plain file's menu, in time.
    service->silent = true;
    // The call has to run into the client's time limit and come back with the flags false, not
    // wait for an answer.
    const Facts unanswered = menu->gatherFacts({"/Docs/x"});
    EXPECT_FALSE(unanswered.isDirectory);
    EXPECT_FALSE(unanswered.inSync);
}

TEST_F(SpaceMenu, SyncCommandsGoToTheService)
{
    // The commands are toggles driven by the menu built last: the excluded /Work/A gives
    // includeSyncPath, the sync root /Work gives removeSyncPath, and /Docs, not synced yet, gives
    // addSyncPath with the chosen folder.
    build({"/Work/A"});
    menu->includeExcludeFromSync();
    build({"/Work"});
    menu->startStopSync();
    build({"/Docs"});
    // Work/A lies inside the local folder of /Work. This attempt adds no call, which is why the
    // list below has one addSyncPath and not two.
    chosenFolder = home.filePath("Work/A");   // already inside a sync folder: nothing
    menu->startStopSync();
    chosenFolder = home.filePath("Elsewhere");
    menu->startStopSync();
    EXPECT_EQ(serviceCalls(), QStringList({"includeSyncPath /Work/A", "removeSyncPath /Work",
                                           "addSyncPath /Docs " + home.filePath("Elsewhere")}));
}

TEST_F(SpaceMenu, DeletesFromTheTrashOnlyWhenTheUserSaysSo)
{
    build({"/Trash/old.txt"});
    accept = false;
    menu->deleteFile();
    // Gathering the facts has already asked the service, yet the list is empty: calls() holds the
    // commands that act, not the queries.
    EXPECT_TRUE(serviceCalls().isEmpty());
    accept = true;
    menu->deleteFile();
    EXPECT_EQ(serviceCalls(), QStringList({"deleteFile /Trash/old.txt"}));

    service->clearCalls();
    asked.clear();
    build({"/Docs/a", "/Docs/b"});
    menu->deleteFile();   // to the file space's trash: no question
    EXPECT_TRUE(asked.isEmpty());
    // The word "trash" at the end tells a move to the trash from a final deletion. The call for
    // /Trash/old.txt above goes without it, and that is the one that needs a yes.
    EXPECT_EQ(serviceCalls(), QStringList({"deleteFile /Docs/a trash", "deleteFile /Docs/b trash"}));

    service->clearCalls();
    build({"/Trash"});
    accept = false;
    menu->emptyTrash();
    EXPECT_TRUE(serviceCalls().isEmpty());
    accept = true;
    menu->emptyTrash();
    // Emptying is a single call with a pattern, not one deletion per listed entry.
    EXPECT_EQ(serviceCalls(), QStringList({"deleteFile /Trash/*"}));
}

TEST_F(SpaceMenu, ANewFolderNameStaysOneNameInTheCurrentFolder)
{
    build({});
    // None of these names one new folder directly in /Docs: the empty name and "." give no new
    // name, ".." leads to the parent and "a/b" spans two levels. Each must raise one alert, hence
    // the four.
    for (const QString refused : {"", "..", ".", "a/b"}) {
        typedName = refused;
        menu->newFolder();
    }
    EXPECT_EQ(alerts.size(), 4);
    typedName = std::nullopt;   // cancelled
    menu->newFolder();
    typedName = "Plans";
    menu->newFolder();
    menu->waitForCommands();
    // Staged for the service as one folder of /Docs; nothing else was made.
    EXPECT_EQ(QDir(service->uploading).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList({"Plans"}));
    // The staged folder carries its destination in its attributes; the service learns from them
    // that "Plans" belongs in /Docs. The assertion guards the dereference below.
    const auto tags = UploadingItemAttributes::read(service->uploading + "/Plans");
    ASSERT_TRUE(tags);
    EXPECT_EQ(tags->destinationPath, "/Docs");
}

TEST_F(SpaceMenu, OpenWithListsTheApplicationsOfTheFilesType)
{
    QDir().mkpath(home.filePath("applications"));
    // A failed ASSERT inside a lambda leaves only the lambda, so the test would go on and fail
    // later at the titles.
    const auto entry = [&](const QString& id, const QByteArray& text) {
        QFile file(home.filePath("applications/" + id));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text);
    };
    // One entry per reason to be listed or left out: Viewer names image/png among its types,
    // Hidden sets NoDisplay, Editor handles another type, and Link matches the type but is no
    // Application.
    entry("viewer.desktop", "[Desktop Entry]\nType=Application\nName=Viewer\nMimeType=image/png;image/jpeg;\n");
    entry("hidden.desktop", "[Desktop Entry]\nType=Application\nName=Hidden\nNoDisplay=true\nMimeType=image/png;\n");
    entry("editor.desktop", "[Desktop Entry]\nType=Application\nName=Editor\nMimeType=text/plain;\n");
    entry("link.desktop", "[Desktop Entry]\nType=Link\nName=Link\nMimeType=image/png;\n");
    // No such file exists on disk or in remoteInfo, so its type has to follow from the name. The
    // fixture created DesktopApplications before this folder existed, so the entries must be read
    // after construction.
    build({"/Docs/photo.png"});
    QStringList titles;
    for (QAction* action : menu->action(Item::OpenWith)->menu()->actions())
        titles << action->text();
    EXPECT_EQ(titles, QStringList({"Viewer"}));
}

TEST_F(SpaceMenu, DownloadRestoreAndUploadActOnEveryPathOfTheMenu)
{
    build({"/Docs/a", "/Docs/b"});
    menu->download();   // no folder chosen
    EXPECT_TRUE(serviceCalls().isEmpty());
    chosenFolder = home.filePath("Downloads");
    menu->download();
    build({"/Trash/a", "/Trash/b"});
    menu->restore();
    // The calls are not cleared between the two builds, so downloads and restores appear in one
    // list, a call per path and in the order of the selection.
    EXPECT_EQ(serviceCalls(), QStringList({"downloadFile /Docs/a " + chosenFolder, "downloadFile /Docs/b " + chosenFolder,
                                           "restoreFile /Trash/a", "restoreFile /Trash/b"}));

    // Upload copies the chosen items into the folder shown, staged for the service.
    QFile file(home.filePath("notes.txt"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("notes");
    // Closing flushes QFile's buffer; the upload would otherwise copy a file whose text may not be
    // on disk yet.
    file.close();
    chosenItems = {file.fileName()};
    build({});
    menu->upload();
    menu->waitForCommands();
    const auto tags = UploadingItemAttributes::read(service->uploading + "/notes.txt");
    ASSERT_TRUE(tags);
    EXPECT_EQ(tags->destinationPath, "/Docs");
}

TEST_F(SpaceMenu, OpenAndShowContentMoveTheBrowserAndShowInFileManagerRevealsTheLocalCopy)
{
    QStringList shown;
    auto& center = platform::NotificationCenter::defaultCenter();
    const auto token = center.addObserver(SpaceItemMenu::kRootPathChanged, QVariant(),
                                          [&](const platform::Notification& note) { shown << note.object.toString(); });
    build({"/Work"});
    menu->openFile();
    build({"/Apps/Tool.app"});
    menu->showContent();
    // The observer captures the local list by reference, so it must be removed before the test
    // returns. No events are processed before the check, so the notices have to arrive during the
    // commands themselves.
    center.removeObserver(token);
    EXPECT_EQ(shown, QStringList({"/Work", "/Apps/Tool.app"}));
    EXPECT_EQ(menu->currentPath(), "/Apps/Tool.app") << "the menu follows the folder shown";

    build({"/Work"});
    menu->showInFinder();
    // The local path is looked up off this thread's path and delivered through the event loop;
    // without settle() the list could still be empty. /Work maps to its folder in the home through
    // syncFolders.
    settle();
    EXPECT_EQ(revealed, QStringList({home.filePath("Work")}));
}

TEST_F(SpaceMenu, ShareByLinkCopiesTheLinkOrSaysWhyNot)
{
    service->links = {{"/Work", "https://share.example/abc"}};
    const struct {
        const char* name;
        QString path;
        bool clipboardTakes;
        QStringList alerts;
    } cases[] = {
        {"a link the clipboard takes", "/Work", true, {}},
        {"a link the clipboard refuses", "/Work", false, {"Public link is: https://share.example/abc"}},
        {"no link from the service", "/Docs", true, {"Error in remote request."}},
    };
    for (const auto& c : cases) {
        // The fixture lives for the whole table, so what one case recorded would otherwise count
        // against the next.
        alerts.clear();
        copied.clear();
        clipboardTakes = c.clipboardTakes;
        build({c.path});
        menu->shareByLink();
        settle();
        EXPECT_EQ(alerts, c.alerts) << c.name;
        EXPECT_EQ(copied, service->links.contains(c.path) ? QStringList({service->links.value(c.path)}) : QStringList())
            << c.name;
    }
}

// A selection with nothing to offer (the empty trash) opens no menu; the
// next right-click opens its menu as usual.
TEST_F(SpaceMenu, NoMenuOpensWhenItWouldOfferNothing)
{
    // Without the listing the trash has no entries, and the rules give an empty set of items for
    // it.
    service->listings.remove("/Trash");
    QSignalSpy shown(menu.get(), &SpaceItemMenu::menuShown);
    menu->popupForItems({"/Trash"}, QPoint(10, 10));
    menu->waitForCommands();
    QCoreApplication::processEvents();
    EXPECT_FALSE(menu->menu()->isVisible());
    EXPECT_TRUE(shown.isEmpty());

    menu->popupForItems({"/Docs/a.txt"}, QPoint(10, 10));
    // The popup gathers its facts first and opens later, so the test waits for the signal. An
    // earlier popup that showed nothing must not block this one.
    ASSERT_TRUE(shown.wait(5000));
    EXPECT_TRUE(menu->menu()->isVisible());
    menu->menu()->hide();
}

} // namespace
