// The application delegate's welcome flow: the window follows the levels, and
// the first backup answers store the selection and move the machine.
#include "app/account/QVWelcomeNeo.h"
#include "app/coordinator/QVPracticeData.h"
#include "app/coordinator/QVWelcomeSelection.h"
#include "app/tray/QVNeoAppDelegateWindows.h"
#include "interfaces/QBackupXPCClient.h"
#include "platform/settings/SettingsDomain.h"
#include "platform/testsupport/TemporaryHome.h"
#include "platform/testsupport/XmlReadBack.h"
#include "platform/values/PropertyList.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>

namespace {

using Choice = std::optional<QPair<QStringList, QStringList>>;

// The visible delegate in a temporary home, offline, whose backup client
// points at a bus name nobody owns.
struct WelcomeFixture {
    explicit WelcomeFixture(Choice choice = std::nullopt, std::function<bool()> askPractice = {},
                            QStringList mounts = {QStringLiteral("/nonexistent")}, bool chooseInWindow = false,
                            const std::function<void(QVNeoAppDelegateWindows::Dependencies&)>& adjust = {})
    {
        QVNeoAppDelegateWindows::Dependencies deps;
        deps.backupClient = std::make_shared<QBackupXPCClient>(
            QStringLiteral("com.veltranic.QuarnDrive-Vask.test-nobody"), std::chrono::milliseconds(500));
        // The delegate gets the address of the fixture's member, so `data` has to outlive it.
        deps.data = &data;
        deps.watchNetwork = false;
        if (!chooseInWindow)
            deps.chooseBackupFolders = [choice] { return choice; };
        deps.askMacPracticeInclusions = askPractice;
        deps.practiceMountFolders = mounts;
        // Runs after the defaults are filled in and before the delegate is built, so a test can
        // replace any dependency set above.
        if (adjust)
            adjust(deps);
        delegate = std::make_unique<QVNeoAppDelegateWindows>(deps);
    }

    // Opens the settings domain anew for each call and gives an empty map when no dictionary is
    // stored, which the tests use to tell that nothing was written.
    QVariantMap backup() const
    {
        return platform::SettingsDomain(platform::kQuarnDomain).subDictionary(QVWelcomeSelection::kBackupKey);
    }
    void setBackup(const QVariantMap& backup)
    {
        platform::SettingsDomain(platform::kQuarnDomain).setValue(QVWelcomeSelection::kBackupKey, backup);
    }

    // The order of these members matters: they are built from the top and destroyed from the
    // bottom. The home stands before the delegate is made and goes last, and the delegate is gone
    // before the data it points to.
    platform::testing::TemporaryHome home;
    QVSharedNeoData data;
    std::unique_ptr<QVNeoAppDelegateWindows> delegate;
};

TEST(WelcomeFlowTest, TheWindowFollowsTheLevelsAndGoesAwayAfterTheLast)
{
    WelcomeFixture f;
    f.delegate->welcomeProcedureForLevel(0);
    QVWelcomeNeo* window = f.delegate->welcomeScreen();
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(window->visibleView(), std::optional(QVWelcomeNeo::Case0));
    f.delegate->welcomeProcedureForLevel(6);
    // The same pointer shows that a later level switches the view inside the existing window
    // instead of opening a second one.
    EXPECT_EQ(f.delegate->welcomeScreen(), window);
    EXPECT_EQ(window->visibleView(), std::optional(QVWelcomeNeo::FirstBackup));
    f.delegate->welcomeProcedureForLevel(11);
    // `window` is not touched from here on, since the delegate has let go of it.
    EXPECT_EQ(f.delegate->welcomeScreen(), nullptr);
    // Each later pass of the last level makes a window and ends it at once.
    f.delegate->welcomeProcedureForLevel(11);
    EXPECT_EQ(f.delegate->welcomeScreen(), nullptr);
}

// Each row sets a level, gives one answer and checks the level and the stored dictionary.
// Cancelling the question at 6 moves to 7 with nothing stored, while cancelling the folder choice
// stays at 6, so the question is still open. Custom at 8 or 11 stores the folders but leaves the
// level alone: only level 6 is moved on by an answer here.
TEST(WelcomeFlowTest, AnswersStoreTheSelectionAndMoveOn)
{
    const QStringList chosen = {QStringLiteral("/srv/photos"), QStringLiteral("/srv/mail")};
    const QStringList chosenExcluded = {QStringLiteral("/srv/photos/cache")};
    enum class Answer { Cancel, BackupNow, Custom };
    struct Case {
        const char* name;
        Answer answer;
        int level;
        // When false, no dictionary is written before the answer. Back up now then still goes from
        // 6 to 7 but must not create one.
        bool hasBackupDictionary;
        Choice choice;
        int levelAfter;
        bool stored;
    } cases[] = {
        {"cancel at 6", Answer::Cancel, 6, true, std::nullopt, 7, false},
        {"back up now at 6", Answer::BackupNow, 6, true, std::nullopt, 7, true},
        {"back up now without QBackupD", Answer::BackupNow, 6, false, std::nullopt, 7, false},
        {"custom at 6", Answer::Custom, 6, true, qMakePair(chosen, chosenExcluded), 7, true},
        {"custom cancelled at 6", Answer::Custom, 6, true, std::nullopt, 6, false},
        {"custom at 11", Answer::Custom, 11, true, qMakePair(chosen, chosenExcluded), 11, true},
        {"custom at 8", Answer::Custom, 8, true, qMakePair(chosen, chosenExcluded), 8, true},
    };
    for (const Case& c : cases) {
        // A new fixture for each row gives it an own home, so no selection stored by an earlier
        // row can be mistaken for this one's.
        WelcomeFixture f(c.choice);
        const QString home = QDir::homePath();
        // `chunkSize` is a bystander that has to survive a store, and "/old" is an earlier
        // selection that a store has to replace, not add to.
        const QVariantMap before{{QStringLiteral("chunkSize"), 7},
                                 {QVWelcomeSelection::kBackuppedPathsKey, QVariantMap{{"/old", "/old"}}}};
        if (c.hasBackupDictionary)
            f.setBackup(before);
        f.delegate->coordinator().setStartOperationLevel(c.level);
        switch (c.answer) {
        case Answer::Cancel: f.delegate->welcomeProcedureReturnCancel(); break;
        case Answer::BackupNow: f.delegate->welcomeProcedureReturnBackupNow(); break;
        case Answer::Custom: f.delegate->welcomeProcedureReturnCustom(); break;
        }
        EXPECT_EQ(f.delegate->coordinator().startOperationLevel(), c.levelAfter) << c.name;
        const QVariantMap after = f.backup();
        if (!c.stored) {
            // Compares the whole dictionary, so a change to any key counts, as does a dictionary
            // created where there was none.
            EXPECT_EQ(after, c.hasBackupDictionary ? before : QVariantMap()) << c.name;
            continue;
        }
        EXPECT_EQ(after.value("chunkSize").toInt(), 7) << c.name;
        // Back up now takes no folders from the chooser: the home folder is the whole selection,
        // as key and as value, with the coordinator's standard exclusions for it.
        if (c.answer == Answer::BackupNow) {
            EXPECT_EQ(after.value(QVWelcomeSelection::kBackuppedPathsKey).toMap(), (QVariantMap{{home, home}})) << c.name;
            EXPECT_EQ(after.value(QVWelcomeSelection::kExcludedPathsKey).toStringList(),
                      f.delegate->coordinator().getStandardExclusions(home, home)) << c.name;
        } else {
            EXPECT_EQ(after.value(QVWelcomeSelection::kBackuppedPathsKey).toMap(),
                      QVWelcomeSelection::backuppedPathsOf(chosen)) << c.name;
            EXPECT_EQ(after.value(QVWelcomeSelection::kExcludedPathsKey).toStringList(), chosenExcluded) << c.name;
        }
    }
}

// Practice data on a fixture volume: the preferences found (below "Databases",
// or below the folder the user chooses when it is missing), the permission
// step asked only for folders this user cannot read (and faked here), the
// folders stored as the selection.
// What the selection window hands over is stored whole or not at all: a
// path the settings cannot hold leaves the file as it was, readable.
TEST(WelcomeFlowTest, ASelectionTheSettingsCannotHoldLeavesThemAsTheyWere)
{
    platform::testing::TemporaryHome home;
    const QString ok = home.filePath(QStringLiteral("Documents"));
    // U+0001 may not appear in an XML 1.0 document, not even as a character reference. The same
    // holds for U+FFFF in the third row.
    const QString bad = home.filePath(QStringLiteral("a")) + QChar(0x01) + QStringLiteral("b");
    struct Case {
        const char* name;
        QStringList inclusions;
        std::optional<QStringList> exclusions;
        bool stored;
    };
    const QList<Case> cases = {
        {"control character in a chosen folder", {ok, bad}, QStringList{}, false},
        {"control character in a left-out folder", {ok}, QStringList{bad}, false},
        {"U+FFFF in a chosen folder", {ok + QChar(0xFFFF)}, std::nullopt, false},
        {"plain folders", {ok}, QStringList{ok + QStringLiteral("/tmp")}, true},
    };
    platform::SettingsDomain domain(platform::kQuarnDomain);
    for (const Case& c : cases) {
        // Puts the same small dictionary back before each row, so the bytes read next are a known
        // state without any selection.
        ASSERT_TRUE(domain.setValue(QVWelcomeSelection::kBackupKey, QVariantMap{{QStringLiteral("chunkSize"), 7}}));
        QFile file(domain.filePath());
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QByteArray before = file.readAll();
        file.close();
        EXPECT_EQ(QVWelcomeSelection::store(c.inclusions, c.exclusions), c.stored) << c.name;
        // Checked for refused rows too: an empty string means the file still parses as XML.
        EXPECT_EQ(platform::testing::xmlProblemOf(domain.filePath()), QString()) << c.name;
        // Opened again by name, so this reads the current file even if a store put a new one in
        // its place.
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        // Works both ways: a refused selection leaves the bytes identical, and an accepted one has
        // to change them.
        EXPECT_EQ(file.readAll() == before, !c.stored) << c.name;
    }
}

TEST(WelcomeFlowTest, AcceptedPracticeDataBecomesTheSelectionAndLevelSixGoesOn)
{
    QTemporaryDir mounts;
    QTemporaryDir chosenFolder;
    // Created for each row, so a destination here can be read. "/srv/Daily" is never created by
    // the test, which is what makes the permission step necessary in the rows that use it.
    const QString readable = mounts.filePath("MacPracticeData/Backups/Daily");
    enum class Layout { Databases, ChosenFolder };
    struct Case {
        const char* name;
        bool accept;
        Layout layout;
        bool choiceCancelled;
        QString destination;
        bool permissionsAsked;
    } cases[] = {
        {"unreadable folders", true, Layout::Databases, false, "/srv/Daily", true},
        {"readable folders", true, Layout::Databases, false, readable, false},
        {"declined", false, Layout::Databases, false, "/srv/Daily", false},
        {"no Databases, a folder chosen", true, Layout::ChosenFolder, false, "/srv/Daily", true},
        {"no Databases, the choice cancelled", true, Layout::ChosenFolder, true, "/srv/Daily", false},
    };
    for (const Case& c : cases) {
        // Both places are emptied first. A "Databases" folder left by an earlier row would be
        // found in the later rows, and the folder choice would never be needed.
        QDir(mounts.filePath("MacPracticeData")).removeRecursively();
        QDir(chosenFolder.path()).removeRecursively();
        QDir().mkpath(readable);
        const QString base = c.layout == Layout::Databases ? mounts.filePath("MacPracticeData/Databases")
                                                           : chosenFolder.path();
        const QString preferencesFolder = base + "/Main";
        // Also creates the "Main" folder that the preferences file is written into.
        QDir().mkpath(preferencesFolder + "/Data/Attachments");
        ASSERT_TRUE(platform::PropertyList::writeFile(
            preferencesFolder + "/BackupPreferences.plist",
            QVariantMap{{"Backups", QVariantList{QVariantMap{{"DestinationPath", c.destination}}}}},
            platform::PropertyList::Format::Xml));
        // Declared before the fixture because the delegate's callback holds a reference to it.
        QList<QPair<QStringList, QStringList>> asked;
        WelcomeFixture f(std::nullopt, [&] { return c.accept; }, {mounts.path()}, false,
                         [&](QVNeoAppDelegateWindows::Dependencies& deps) {
                             deps.chooseMacPracticePreferencePath = [&]() -> std::optional<QString> {
                                 if (c.choiceCancelled)
                                     return std::nullopt;
                                 return chosenFolder.path();
                             };
                             // Records the request and gives nothing back, so the flow goes on to
                             // store the folders although none has become readable.
                             deps.askFolderPermissions = [&](const QStringList& folders, const QStringList& parents) {
                                 asked.append({folders, parents});
                             };
                         });
        f.setBackup({{QStringLiteral("chunkSize"), 7}});
        f.delegate->coordinator().setStartOperationLevel(6);
        f.delegate->welcomeProcedureForLevel(6);
        // The order counts: the destination from the preferences first, then the attachments. The
        // permission request is compared in this order.
        const QStringList folders{c.destination, preferencesFolder + "/Data/Attachments"};
        // Declining or cancelling the folder choice leaves the level at 6, unlike the Cancel
        // answer, which moves to 7.
        const bool stored = c.accept && !c.choiceCancelled;
        EXPECT_EQ(f.delegate->coordinator().startOperationLevel(), stored ? 7 : 6) << c.name;
        const QVariantMap backupped = f.backup().value(QVWelcomeSelection::kBackuppedPathsKey).toMap();
        EXPECT_EQ(backupped, stored ? QVWelcomeSelection::backuppedPathsOf(folders) : QVariantMap()) << c.name;
        // Has to stop the test on a mismatch, since `first()` below needs an entry in the list.
        ASSERT_EQ(asked.size(), c.permissionsAsked ? 1 : 0) << c.name;
        if (c.permissionsAsked) {
            // Both folders are passed on, although the attachments folder was created by this test
            // and can be read.
            EXPECT_EQ(asked.first().first, folders) << c.name;
            EXPECT_EQ(asked.first().second,
                      QVPracticeData::parentFolders(folders[0]) + QVPracticeData::parentFolders(folders[1]))
                << c.name;
        }
    }
}

TEST(WelcomeFlowTest, TheCustomChoiceOpensTheSelectionWindowAndStoresWhatItSaves)
{
    for (bool save : {true, false}) {
        SCOPED_TRACE(save ? "Save" : "Cancel");
        WelcomeFixture f(std::nullopt, {}, {QStringLiteral("/nonexistent")}, true);
        const QString home = QDir::homePath();
        const QVariantMap before{{QStringLiteral("chunkSize"), 7},
                                 {QVWelcomeSelection::kBackuppedPathsKey, QVariantMap{{"/old", "/old"}}}};
        f.setBackup(before);
        f.delegate->coordinator().setStartOperationLevel(6);
        // Once the window runs, the user restores the default selection and answers.
        bool answered = false;
        // Queued before the call below, which does not return until the window closes. The timer
        // fires inside the window's own event loop.
        QTimer::singleShot(0, [&] {
            auto* window = qobject_cast<QDialog*>(QApplication::activeModalWidget());
            if (!window)
                return;
            // Clicked in the Cancel round as well, so that round shows that a selection changed in
            // the window is dropped.
            for (QPushButton* button : window->findChildren<QPushButton*>()) {
                if (button->text() == QStringLiteral("Restore Defaults"))
                    button->click();
            }
            auto* buttons = window->findChild<QDialogButtonBox*>();
            buttons->button(save ? QDialogButtonBox::Save : QDialogButtonBox::Cancel)->click();
            answered = true;
        });
        f.delegate->welcomeProcedureReturnCustom();
        // Still false when no modal dialog was open, in which case the checks below would say
        // nothing about the window.
        ASSERT_TRUE(answered);
        EXPECT_EQ(f.delegate->coordinator().startOperationLevel(), save ? 7 : 6);
        if (!save) {
            EXPECT_EQ(f.backup(), before);
            continue;
        }
        QStringList standard = f.delegate->coordinator().getStandardExclusions(home, home);
        // The window's list is expected without duplicates, whereas back up now is compared with
        // the standard exclusions as they come.
        standard.removeDuplicates();
        EXPECT_EQ(f.backup().value(QVWelcomeSelection::kBackuppedPathsKey).toMap(), (QVariantMap{{home, home}}));
        EXPECT_EQ(f.backup().value(QVWelcomeSelection::kExcludedPathsKey).toStringList(), standard);
    }
}

} // namespace
