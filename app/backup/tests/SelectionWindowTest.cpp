// The backup selection window: Save hands the edits to the opener, Cancel
// (or closing the window) throws them away; the editor is made once.
#include "app/backup/AQVExclusionsNeoWndController.h"
#include "app/backup/tests/SelectionFixtureTree.h"
#include "app/backup/tests/SelectionTreeSearch.h"
#include "platform/paths/PathContainment.h"

#include <gtest/gtest.h>

#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QTreeView>

namespace {

struct WindowFixture {
    WindowFixture()
    {
        AQVExclusionsViewController::Dependencies deps;
        deps.loadInclusions = [this] { return stored; };
        deps.loadExclusions = [] { return QStringList(); };
        deps.rootFolders = [this] {
            NeoFileSystemItem::RootFolders folders;
            folders.usersFolder = tree.usersFolder();
            return folders;
        };
        deps.homeFolder = tree.home();
        deps.watchVolumes = false;
        // This makes the controller but not yet its dialog or editor. The editor comes with the
        // first call of window(), so a test must make that call before ticking anything.
        window = std::make_unique<AQVExclusionsNeoWndController>(deps);
    }

    // Ticks Music in the window's editor.
    void tickMusic() { tick(QStringLiteral("home/ann/Music"), Qt::Checked); }
    // Reaches the editor through _excView(), which is null until window() has been called. With
    // `inclusions` false the folder is looked up in the exclusion tree, so it must lie inside an
    // included folder to be found.
    void tick(const QString& relative, Qt::CheckState state, bool inclusions = true)
    {
        AQVExclusionsViewController* editor = window->_excView();
        SelectionTreeModel* model = inclusions ? editor->inclusionModel() : editor->exclusionModel();
        const QModelIndex index = selectiontreesearch::find(model, tree.path(relative));
        ASSERT_TRUE(index.isValid()) << qPrintable(relative);
        model->setData(index, int(state), Qt::CheckStateRole);
    }
    QStringList inclusionsRead()
    {
        // The seed entry shows whether getInclusions() wrote to the list at all: with no editor
        // made yet, it is still there afterwards.
        QStringList inclusions{QStringLiteral("untouched")};
        QStringList exclusions;
        window->getInclusions(inclusions, exclusions);
        return inclusions;
    }

    SelectionFixtureTree tree;
    // Initialised through tree.path(), so it has to be declared after `tree`. The window comes
    // last and is destroyed first, while the members its lambdas read still exist.
    QStringList stored{tree.path(QStringLiteral("home/ann/Documents"))};
    std::unique_ptr<AQVExclusionsNeoWndController> window;
};

TEST(SelectionWindowTest, SaveKeepsTheEditsAndCancelThrowsThemAway)
{
    enum class Ending { SaveButton, CancelButton, Escape };
    struct Case {
        const char* name;
        Ending ending;
        bool saved;
    };
    const Case cases[] = {{"Save", Ending::SaveButton, true},
                          {"Cancel", Ending::CancelButton, false},
                          {"Escape", Ending::Escape, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WindowFixture f;
        QDialog* dialog = f.window->window();
        // open() returns at once, unlike exec(), so the test can go on ticking, clicking and
        // pressing keys while the dialog is up.
        dialog->open();
        f.tickMusic();
        switch (c.ending) {
        case Ending::SaveButton:
            QTest::mouseClick(f.window->buttons()->button(QDialogButtonBox::Save), Qt::LeftButton);
            break;
        case Ending::CancelButton:
            QTest::mouseClick(f.window->buttons()->button(QDialogButtonBox::Cancel), Qt::LeftButton);
            break;
        case Ending::Escape:
            QTest::keyClick(dialog, Qt::Key_Escape);
            break;
        }
        EXPECT_FALSE(dialog->isVisible());
        EXPECT_EQ(dialog->result() == QDialog::Accepted, c.saved);
        const QStringList edited{f.stored.front(), f.tree.path(QStringLiteral("home/ann/Music"))};
        // Saved, the list is Documents followed by Music; after Cancel or Escape it is the stored
        // Documents alone.
        EXPECT_EQ(f.inclusionsRead(), c.saved ? edited : f.stored);
    }
}

// Folder names come from the disk, where anyone who can write may put a
// control character in one; the settings cannot hold it.
TEST(SelectionWindowTest, AFolderWhoseNameHoldsAControlCharacterIsNotSaved)
{
    struct Case {
        const char* name;
        QString folder;
        bool inclusions;
    };
    // The third folder lies inside Documents, the one stored inclusion, because the exclusion tree
    // starts from the included folders.
    const QList<Case> cases = {
        {"chosen, start of heading", QStringLiteral("home/ann/bad") + QChar(0x01) + QStringLiteral("name"), true},
        {"chosen, escape", QStringLiteral("home/ann/esc") + QChar(0x1B) + QStringLiteral("[2J"), true},
        {"left out, line feed", QStringLiteral("home/ann/Documents/two\nlines"), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WindowFixture f;
        ASSERT_TRUE(QDir().mkpath(f.tree.path(c.folder)));
        QDialog* dialog = f.window->window();
        dialog->open();
        // Music has an ordinary name and is ticked as well: one bad folder must hold back the
        // whole save, and the second try still has an edit to keep.
        f.tickMusic();
        f.tick(c.folder, Qt::Checked, c.inclusions);
        QPushButton* save = f.window->buttons()->button(QDialogButtonBox::Save);
        QTest::mouseClick(save, Qt::LeftButton);
        EXPECT_TRUE(dialog->isVisible());
        EXPECT_NE(dialog->result(), QDialog::Accepted);
        ASSERT_TRUE(f.window->refusal()->isVisible());
        const QString shown = f.window->refusal()->text();
        EXPECT_TRUE(shown.contains(QStringLiteral("control characters"))) << qPrintable(shown);
        // The message has to carry the path in its printable form, since the raw name would bring
        // the control character into the label.
        EXPECT_TRUE(shown.contains(platform::paths::printablePath(f.tree.path(c.folder)))) << qPrintable(shown);

        // Unticked, the rest is saved.
        f.tick(c.folder, Qt::Unchecked, c.inclusions);
        QTest::mouseClick(save, Qt::LeftButton);
        EXPECT_FALSE(dialog->isVisible());
        EXPECT_EQ(dialog->result(), QDialog::Accepted);
        EXPECT_FALSE(f.window->refusal()->isVisible());
        QStringList inclusions;
        QStringList exclusions;
        f.window->getInclusions(inclusions, exclusions);
        for (const QString& path : inclusions + exclusions)
            EXPECT_FALSE(platform::paths::hasUnsafeCharacter(path)) << qPrintable(platform::paths::printablePath(path));
    }
}

TEST(SelectionWindowTest, TheModalRunAnswersWhetherTheUserSaved)
{
    for (bool save : {true, false}) {
        SCOPED_TRACE(save);
        WindowFixture f;
        QDialog* dialog = f.window->window();
        // Once the modal run has begun, the user answers.
        QTimer::singleShot(0, dialog, [&] {
            f.tickMusic();
            if (save)
                f.window->save();
            else
                f.window->cancel();
        });
        // The zero timer cannot fire before an event loop runs, and the modal run provides one, so
        // the lambda ticks Music and answers from inside this call. Its references stay valid
        // because the call returns before `f` is destroyed. The list then holds Documents and
        // Music if saved, otherwise Documents alone.
        EXPECT_EQ(f.window->runModal(nullptr), save);
        EXPECT_EQ(f.inclusionsRead().size(), save ? 2 : 1);
    }
}

TEST(SelectionWindowTest, TheEditorIsMadeOnceAndNotBeforeTheWindow)
{
    WindowFixture f;
    EXPECT_EQ(f.window->_excView(), nullptr);
    EXPECT_EQ(f.inclusionsRead(), QStringList{QStringLiteral("untouched")});
    f.window->window();
    AQVExclusionsViewController* editor = f.window->_excView();
    ASSERT_NE(editor, nullptr);
    EXPECT_TRUE(f.window->_view()->isAncestorOf(editor->view()));
    f.window->window()->open();
    f.tickMusic();
    f.window->save();
    // Shown again: the same editor, with the lists it holds.
    f.window->window()->open();
    EXPECT_EQ(f.window->_excView(), editor);
    // Documents and Music again: opening the window a second time does not go back to the stored
    // list, which still holds Documents alone.
    EXPECT_EQ(f.inclusionsRead().size(), 2);
    f.window->cancel();
}

TEST(SelectionWindowTest, TheWindowIsMadeAgainAfterTheWindowItWasShownOverWentAway)
{
    WindowFixture f;
    auto opener = std::make_unique<QWidget>();
    QDialog* dialog = f.window->window();
    // The Qt::Dialog flag keeps it a window of its own although it now has a parent. As a child it
    // is deleted together with `opener`.
    dialog->setParent(opener.get(), Qt::Dialog);
    dialog->open();
    f.tickMusic();
    f.window->save();
    AQVExclusionsViewController* editor = f.window->_excView();
    // From here on `dialog` points to a deleted object and must not be used; the test asks
    // window() for a new one. `editor` is used again, so it must outlive the dialog, and
    // removeBackupSet() is called on it while its controls are gone.
    opener.reset();

    // The editor and its lists stay; its controls are made again with the window.
    editor->removeBackupSet();
    QDialog* again = f.window->window();
    ASSERT_NE(again, nullptr);
    again->open();
    EXPECT_EQ(f.window->_excView(), editor);
    EXPECT_TRUE(f.window->_view()->isAncestorOf(editor->view()));
    EXPECT_TRUE(editor->inclusionOutlineView()->isVisible());
    EXPECT_EQ(f.inclusionsRead().size(), 2);
    f.window->cancel();
}

} // namespace
