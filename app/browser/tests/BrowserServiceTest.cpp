// The browser window against the real sync service program on the test bus
// and the stand-in service: it lists what the account holds and follows a
// rename made on the server, and a file dropped in reaches the server.
#include "app/browser/QSFileShareByEmailController.h"
#include "app/browser/QSNeoBrowseViewController.h"
#include "app/browser/QSNeoQuarnSpaceController.h"
#include "app/browser/QSNeoSpaceBrowser.h"
#include "app/browser/QSNeoTreeViewController.h"
#include "app/browserkit/FolderIconModel.h"
#include "app/browserkit/IconBrowserView.h"
#include "app/browserkit/SnapshotTreeModel.h"
#include "app/space/SpaceItemMenu.h"
#include "app/space/tests/SignedInSpace.h"

#include "interfaces/SyncContract.h"

#include "platform/testsupport/ServiceBusPolling.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QContextMenuEvent>
#include <QCoreApplication>
#include <QDir>
#include <QJsonArray>
#include <QJsonObject>
#include <QLineEdit>
#include <QSignalSpy>
#include <QFile>
#include <QMenu>
#include <QMimeData>
#include <QTemporaryDir>

namespace {

using namespace syncbus;

// An upper bound for each wait: waitUntil() returns as soon as its condition holds, so the full
// time is spent only on a failure.
constexpr auto kFollowLimit = std::chrono::seconds(90);

class BrowserService : public SignedInSpace {
protected:
    void SetUp() override
    {
        // A fatal failure inside signIn() would return from signIn() alone; the wrapper makes it
        // end SetUp() too.
        ASSERT_NO_FATAL_FAILURE(signIn(QStringLiteral("browser-computer"), [](const QString&) {}));
        upload("/Shared/report.txt", "the report");
        // The upload goes to the server, so the client's view of it lags; tests start once the
        // client can see the file.
        ASSERT_TRUE(platform::testing::waitUntil(
            [this] { return m_client->remoteFileInfo("/Shared/report.txt").has_value(); }, kFollowLimit));
        m_browser = std::make_unique<QSNeoSpaceBrowser>(*m_client, *m_performer, *m_config);
    }

    void TearDown() override
    {
        // The browser holds references to the base fixture's client and performer, so it goes
        // before the sign-out.
        m_browser.reset();
        signOut();
    }

    bool serverHas(const QString& remotePath) const { return serverContents(remotePath).has_value(); }

    // Names come in the model's order, so comparing the whole list also proves that nothing else
    // is shown.
    static QStringList iconNames(QSNeoQuarnSpaceController* window)
    {
        QStringList names;
        for (const auto& node : window->iconBrowser()->model()->nodes())
            names << node.name;
        return names;
    }

    // A right-click in the icon grid, on the item of `path` or (none) on the
    // background; returns once the item menu is up.
    static bool rightClick(QSNeoQuarnSpaceController* window, SpaceItemMenu& menu, const QString& path = {})
    {
        IconGridView* grid = window->iconBrowser()->iconView()->grid();
        FolderIconModel* model = window->iconBrowser()->model();
        const QRect item = path.isEmpty() ? QRect() : grid->visualRect(model->index(model->rowOfPath(path)));
        // The background is taken two pixels in from the bottom right corner, which works as long
        // as the items do not fill the grid.
        const QPoint at = path.isEmpty() ? QPoint(grid->viewport()->width() - 2, grid->viewport()->height() - 2)
                                         : item.center();
        QSignalSpy shown(&menu, &SpaceItemMenu::menuShown);
        QContextMenuEvent click(QContextMenuEvent::Mouse, at, grid->viewport()->mapToGlobal(at));
        QCoreApplication::sendEvent(grid->viewport(), &click);
        // wait() counts signals that arrive while it runs, so this expects the menu to come up
        // from the event loop and not within sendEvent().
        const bool up = shown.wait(20000);
        // Hiding leaves the actions usable: the tests trigger them afterwards for the paths of
        // this click.
        menu.menu()->hide();
        return up;
    }

    QTemporaryDir m_home;
    std::unique_ptr<QSNeoSpaceBrowser> m_browser;
};

// The steps build on each other: the rename needs /Shared on screen, and the share at the end uses
// the renamed file.
TEST_F(BrowserService, ListsTheAccountAndFollowsTheServer)
{
    QSNeoQuarnSpaceController* window = m_browser->show();
    // The snapshot comes through a reply, so there is nothing to list before it arrives.
    ASSERT_TRUE(platform::testing::waitUntil([&] { return window->hasSnapshot(); }, kFollowLimit));
    window->switchView(QSNeoQuarnSpaceController::IconView);
    EXPECT_TRUE(iconNames(window).contains("Shared"));
    window->rootPathChanged(QStringLiteral("/Shared"));
    EXPECT_EQ(iconNames(window), QStringList({"report.txt"}));
    EXPECT_EQ(window->windowTitle(), "Shared");

    // Renamed on the server: the service's change list reaches the window.
    const auto renamed = server().postForm("api/1/qss/rename",
                                           {{"source", "/Shared/report.txt"}, {"destination", "/Shared/final.txt"}});
    ASSERT_EQ(renamed.status, 200) << renamed.body;
    // Comparing the whole list requires the old name to be gone as well as the new one to be
    // there.
    EXPECT_TRUE(platform::testing::waitUntil([&] { return iconNames(window) == QStringList({"final.txt"}); },
                                             kFollowLimit));

    // A local file dropped on the grid is copied into the shown folder and reaches the server.
    const QString local = m_home.filePath("dropped.txt");
    QFile file(local);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("dropped in");
    // Closing flushes the contents to disk before the drop hands over the path.
    file.close();
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(local)});
    // Row and column -1 with an invalid parent are Qt's form for a drop on the view itself and not
    // on an item, so the shown folder is the target.
    window->iconBrowser()->model()->dropMimeData(&data, Qt::CopyAction, -1, -1, {});
    EXPECT_TRUE(platform::testing::waitUntil([&] { return serverHas("/Shared/dropped.txt"); }, kFollowLimit));
    // Reaching the server and showing up in the window are separate outcomes, so each has its own
    // wait.
    EXPECT_TRUE(platform::testing::waitUntil([&] { return iconNames(window).contains("dropped.txt"); }, kFollowLimit));
    EXPECT_TRUE(QFileInfo::exists(local)) << "a copy: the original stays";

    // Shared by e-mail: the stand-in records the mail.
    window->fileShareByEmail({QStringLiteral("/Shared/final.txt")});
    QSFileShareByEmailController* dialog = window->shareDialog();
    ASSERT_TRUE(dialog);
    QSignalSpy shared(dialog, &QSFileShareByEmailController::shared);
    // The text must be split at the comma and trimmed to give the two-element array compared
    // below, in this order.
    dialog->recipientsField()->setText(QStringLiteral("anna@example.org, bob@example.org"));
    dialog->okAction();
    ASSERT_TRUE(shared.wait(60000));
    // One matching record is enough, so other mails the server has recorded do not disturb the
    // check.
    bool recorded = false;
    for (const QJsonValue& mail : s_server->records("share_mail")) {
        const QJsonObject body = mail.toObject().value("body").toObject();
        recorded = recorded || body.value("emails").toArray() == QJsonArray{"anna@example.org", "bob@example.org"};
    }
    EXPECT_TRUE(recorded);

    window->close();
    // The closed window is deleted from the event loop, so its disappearance is polled for.
    EXPECT_TRUE(platform::testing::waitUntil([&] { return !m_browser->window(); }, kFollowLimit));
}

// The item menu opens from the browser's views for what was clicked, and
// what it asks of the window (open a folder, rename in place, share by
// e-mail) reaches the window.
TEST_F(BrowserService, TheItemMenuOpensForTheClickedItemsAndActsOnTheWindow)
{
    using spacemenurules::Item;
    SpaceItemMenu::Dependencies answers;
    // Alerts are swallowed, since nobody is there to answer them.
    answers.alert = [](const QString&, const QString&) {};
    // Declared before the browser and therefore destroyed after it, as the browser keeps a plain
    // pointer to the menu.
    SpaceItemMenu menu(*m_client, *m_performer, answers);
    // A second browser, because the fixture's own has no item menu; that one is never shown here.
    QSNeoSpaceBrowser browser(*m_client, *m_performer, *m_config, &menu);
    QSNeoQuarnSpaceController* window = browser.show();
    ASSERT_TRUE(platform::testing::waitUntil([&] { return window->hasSnapshot(); }, kFollowLimit));
    window->switchView(QSNeoQuarnSpaceController::IconView);
    window->resize(800, 600);
    // Lets the new size take effect before rightClick() reads item positions from the grid.
    QCoreApplication::processEvents();
    EXPECT_EQ(menu.currentPath(), "/");

    ASSERT_TRUE(rightClick(window, menu, "/Shared"));
    EXPECT_EQ(menu.menuForPaths(), QStringList({"/Shared"}));
    // The right-click has to select the item too, so that menu and view agree on the target.
    EXPECT_EQ(window->iconBrowser()->selectedPaths(), QStringList({"/Shared"}));
    EXPECT_TRUE(menu.action(Item::StartStopSync)->isVisible()) << "a folder outside every sync folder";
    EXPECT_EQ(menu.action(Item::StartStopSync)->text(), "Start Sync");
    // The request goes from the menu through the notification center to the window, and the new
    // path comes back to the menu by currentPathChanged. The checks follow without a wait, so the
    // whole round trip has to be synchronous.
    menu.action(Item::Open)->trigger();
    EXPECT_EQ(window->currentPath(), QStringLiteral("/Shared"));
    EXPECT_TRUE(iconNames(window).contains("report.txt"));
    EXPECT_EQ(menu.currentPath(), "/Shared");

    ASSERT_TRUE(rightClick(window, menu, "/Shared/report.txt"));
    EXPECT_EQ(menu.menuForPaths(), QStringList({"/Shared/report.txt"}));
    EXPECT_TRUE(menu.action(Item::OpenWith)->isVisible());
    EXPECT_FALSE(menu.action(Item::StartStopSync)->isVisible());
    menu.action(Item::Rename)->trigger();
    // In-place editing puts a line edit inside the grid, so finding one shows that the rename
    // reached the view.
    auto* editor = window->iconBrowser()->iconView()->grid()->findChild<QLineEdit*>();
    ASSERT_TRUE(editor);
    EXPECT_EQ(editor->text(), "report.txt");
    // The name was not changed; the editor just gives up the focus before the next command.
    editor->clearFocus();

    const QList<QAction*> share = menu.action(Item::ShareGroup)->menu()->actions();
    // Guards the access by position below: the second entry is the one that shares by e-mail.
    ASSERT_EQ(share.size(), 2);
    share.at(1)->trigger();
    ASSERT_TRUE(window->shareDialog());
    // Rejecting dismisses the dialog without sending a share.
    window->shareDialog()->reject();

    // The background: the commands act on the folder shown.
    ASSERT_TRUE(rightClick(window, menu));
    // With no item under the pointer the menu stands for the shown folder itself, which is why New
    // Folder is offered and Delete is not.
    EXPECT_EQ(menu.menuForPaths(), QStringList({"/Shared"}));
    EXPECT_TRUE(menu.action(Item::NewFolder)->isVisible());
    EXPECT_FALSE(menu.action(Item::Delete)->isVisible());
}

} // namespace
