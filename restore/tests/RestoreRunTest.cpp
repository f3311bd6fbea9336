// The restore run, the destination sheet, the delete dialogs, the versions
// list, Stop and the quit guard, on a scripted service.
#include "interfaces/BackupContract.h"
#include "platform/settings/SettingsDomain.h"
#include "restore/QRBrowseViewController.h"
#include "restore/QRNeoDeleteController.h"
#include "restore/QRNeoMultipleDeleteController.h"
#include "restore/QRNeoRestoreController.h"
#include "restore/QRNeoVersionsViewController.h"
#include "restore/QRVersionsModel.h"
#include "restore/tests/RestoreAppFixture.h"

#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QTableView>
#include <QTest>

using namespace std::chrono_literals;

namespace {

// Gives each test a freshly started delegate on the scripted service, plus the steps that several
// tests share. Requests pile up in the service for the length of one test, so expectations compare
// the whole log or cut off its older part.
class RestoreRun : public RestoreAppFixture {
protected:
    void SetUp() override
    {
        // The base set-up comes first because the delegate is built on what it prepares. If the
        // start fails, the fatal assertion keeps the test body from running on a half-started
        // delegate.
        RestoreAppFixture::SetUp();
        delegate = makeDelegate();
        ASSERT_TRUE(started(*delegate));
    }

    // Confirms the open sheet with the folder `into` and waits for the requests.
    QStringList restoreInto(const QString& into)
    {
        QRNeoRestoreController* sheet = delegate->restoreController();
        // The helper returns a value, so it cannot use the fatal assertions. It returns a telling
        // text instead, which then fails the caller's comparison.
        if (!sheet)
            return {"no sheet"};
        // The chooser stands in for the folder dialog, so `onChangePath` gets its answer without a
        // user. It holds `into` by reference, which is enough because it is called on the next
        // line.
        sheet->setFolderChooser([&](QWidget*, const QString&) { return into; });
        sheet->onChangePath();
        // The spy has to exist before `accept`, as the signal may already be emitted inside that
        // call. This is also why the wait is skipped when something has been caught.
        QSignalSpy sent(delegate.get(), &QRNeoAppDelegate::restoreRequested);
        sheet->accept();
        if (sent.isEmpty() && !sent.wait(5000))
            return {"nothing sent"};
        // The signal alone does not prove that the service has been called; its log is read only
        // after the performer has finished its requests.
        delegate->performer().waitForRequests();
        return service->requests();
    }

    QString statusLine() const { return delegate->window().controls().textRestoreAdvancing->text(); }

    void report(const char* notification, const QVariantMap& operation)
    {
        reportOperation(*delegate, notification, operation);
    }

    std::unique_ptr<QRNeoAppDelegate> delegate;
    // Used to seed the settings and to read back what a confirmed sheet has stored.
    platform::SettingsDomain settings{platform::kQuarnDomain};
};

} // namespace

TEST_F(RestoreRun, EachSelectedItemIsDownloadedOrUndeletedIntoTheConfirmedFolder)
{
    // The item stays visible in the folder but the service no longer knows its path, which turns
    // its restore into an undelete.
    service->knownPaths.removeAll("/top.txt");
    select(*delegate, "/", {"docs", "top.txt"});
    delegate->restoreAction();
    ASSERT_NE(delegate->restoreController(), nullptr);
    // "/" is the parent of the first selected item, "/docs".
    EXPECT_EQ(delegate->restoreController()->destinationPath(), "/");
    EXPECT_EQ(restoreInto("/into"),
              (QStringList{"downloadFile /docs /into", "unmarkDeletedFile /top.txt /into"}));
    EXPECT_FALSE(settings.exists()) << "a folder chosen once is no default";
}

TEST_F(RestoreRun, NothingSelectedOrACancelledSheetSendsNothing)
{
    // Opens a folder without selecting anything in it. The restore then opens no sheet and only
    // puts a hint in the status line.
    delegate->rootPathChanged("/docs");
    delegate->restoreAction();
    EXPECT_EQ(delegate->restoreController(), nullptr);
    EXPECT_EQ(statusLine(), "Select the files to restore first.");

    select(*delegate, "/docs", {"a.txt"});
    delegate->restoreAction();
    ASSERT_NE(delegate->restoreController(), nullptr);
    delegate->restoreController()->reject();
    // Lets pending events run first, so that a request queued by the cancelled sheet would reach
    // the performer and be seen below.
    QTest::qWait(0);
    delegate->performer().waitForRequests();
    EXPECT_TRUE(service->requests().isEmpty());
    EXPECT_FALSE(delegate->isBusy());
}

TEST_F(RestoreRun, RestoredVersionsTakeDistinctNamesAndRowsWithoutAPathAreLeftOut)
{
    // The middle row has neither a path nor a readable size. It must still appear in the list, yet
    // be skipped by the restore.
    service->versions = {QVariantMap{{"version_path", "/docs/a.txt#2"}, {"size", "1234567"},
                                     {"timestamp", "2026-12-01T10:00:00Z"}},
                         QVariantMap{{"size", "not a number"}, {"timestamp", "2026-12-02T10:00:00Z"}},
                         QVariantMap{{"version_path", "/docs/a.txt#4"}, {"size", "10"}, {"timestamp", "2026-12-03T10:00:00Z"}}};
    select(*delegate, "/docs", {"a.txt"});
    // Set up before the call for the same reason as in `restoreInto`: the list may be shown at
    // once or only later.
    QSignalSpy shown(delegate.get(), &QRNeoAppDelegate::versionsShown);
    delegate->showVersionsForFile();
    ASSERT_TRUE(!shown.isEmpty() || shown.wait(5000));
    QRNeoVersionsViewController* versions = delegate->window().controls().versionsView;
    ASSERT_TRUE(delegate->window().versionsShown());
    const QAbstractItemModel* model = versions->tableView()->model();
    ASSERT_EQ(model->rowCount(), 3);
    EXPECT_EQ(model->index(0, QRVersionsModel::FilenameColumn).data().toString(), "a.txt");
    // Sizes are counted in units of 1024: 1234567 / 1048576 is about 1.18.
    EXPECT_EQ(model->index(0, QRVersionsModel::SizeColumn).data().toString(), "1.18 MB");
    // A size that is not a number is shown as an empty cell, not as zero.
    EXPECT_EQ(model->index(1, QRVersionsModel::SizeColumn).data().toString(), "");
    EXPECT_EQ(model->index(2, QRVersionsModel::DateModfiedColumn).data().toString(), "2026-12-03T10:00:00Z");
    // This selects the row without a path as well, so the two requests below prove that the
    // restore drops it. While the versions are shown, the restore acts on their selection and not
    // on the file selected in the browser.
    versions->tableView()->selectAll();
    delegate->restoreAction();
    EXPECT_EQ(restoreInto("/into"), (QStringList{"restoreVersion /docs/a.txt#2 /into a (2026-12-01T10-00-00Z).txt",
                                                 "restoreVersion /docs/a.txt#4 /into a (2026-12-03T10-00-00Z).txt"}));
}

TEST_F(RestoreRun, TheDestinationSheetStoresTheDefaultOnlyWhenConfirmed)
{
    struct Case {
        const char* name;
        QVariantMap backup;   // none: no settings of the backup service
        std::function<void(QRNeoRestoreController&)> act;
        bool startsChecked;
        QVariantMap expected;
    };
    // The default folder equals the "/a" each sheet is opened with, and the box starts ticked in
    // the rows that use it. The address key is there to show that storing a default leaves its
    // neighbours alone.
    const QVariantMap aDefault{{"qBackupDUrl", "https://h"}, {"RestoreToOrigin", false}, {"RestoreDestination", "/a"}};
    const auto chooseB = [](QRNeoRestoreController& sheet) {
        sheet.setFolderChooser([](QWidget*, const QString&) { return QStringLiteral("/b"); });
        sheet.onChangePath();
    };
    // Unticking the box and confirming switches back to the origin and empties the stored folder.
    // A chosen folder is stored only if the box is ticked and the sheet is accepted. Without
    // settings of the backup service even a ticked and confirmed sheet creates none.
    const Case cases[] = {
        {"kept as it was", aDefault, [](QRNeoRestoreController& s) { s.accept(); }, true, aDefault},
        {"unticked: to the origin", aDefault,
         [](QRNeoRestoreController& s) {
             s.setDefaultButton()->setChecked(false);
             s.accept();
         },
         true, {{"qBackupDUrl", "https://h"}, {"RestoreToOrigin", true}, {"RestoreDestination", ""}}},
        {"another folder, cancelled", aDefault,
         [&](QRNeoRestoreController& s) {
             chooseB(s);
             s.reject();
         },
         true, aDefault},
        {"another folder, ticked and confirmed", aDefault,
         [&](QRNeoRestoreController& s) {
             chooseB(s);
             s.setDefaultButton()->setChecked(true);
             s.accept();
         },
         true, {{"qBackupDUrl", "https://h"}, {"RestoreToOrigin", false}, {"RestoreDestination", "/b"}}},
        {"a folder chosen, not ticked", {{"qBackupDUrl", "https://h"}},
         [&](QRNeoRestoreController& s) {
             chooseB(s);
             s.accept();
         },
         false, {{"qBackupDUrl", "https://h"}}},
        {"no settings of the backup service", {},
         [](QRNeoRestoreController& s) {
             s.setDefaultButton()->setChecked(true);
             s.accept();
         },
         false, {}},
    };
    for (const Case& c : cases) {
        // The whole domain is replaced for each row, so nothing stored by an earlier row can leak
        // into the next. An empty `backup` leaves the key out altogether, which is not the same as
        // storing an empty map.
        settings.update([&](QVariantMap& domain) {
            domain = {{"other", 1}};
            if (!c.backup.isEmpty())
                domain.insert(backupcontract::kSettingsKey, c.backup);
        });
        // The sheet is used directly, without the delegate and without being shown, so only its
        // own reading and writing of the settings is tested.
        QRNeoRestoreController sheet(settings, "/a");
        EXPECT_EQ(sheet.setDefaultButton()->isChecked(), c.startsChecked) << c.name;
        EXPECT_EQ(sheet.pathTextField()->text(), "Would you like to restore it back to the path: \n\"/a\"?") << c.name;
        c.act(sheet);
        EXPECT_EQ(settings.subDictionary(backupcontract::kSettingsKey), c.expected) << c.name;
        // The sheet must write its part back without dropping other keys of the domain.
        EXPECT_EQ(settings.value("other"), 1) << c.name;
    }
}

TEST_F(RestoreRun, DeleteDialogsListOnlyTheSelectionAndDeleteOnlyOnceConfirmed)
{
    struct Case {
        const char* name;
        QString folder;
        QStringList names;
        // The number of selected items picks the dialog: one item, file or folder, opens the
        // single one, and several open the multiple one.
        enum { None, Single, Multiple } dialog;
        QStringList listed;    // the item of the single dialog, or the files of the multiple one
        QString summaryPart;
        QStringList sent;
    };
    // The multiple dialog drops folders: of "docs", "top.txt" and "music" only "/top.txt" is
    // listed and deleted. With folders alone the list is empty and nothing can be sent. The single
    // dialog does accept a folder and tells how many items it holds.
    const Case cases[] = {
        {"one file", "/docs", {"a.txt"}, Case::Single, {"/docs/a.txt"}, "with all its versions",
         {"deleteFileAndAllVersion /docs/a.txt"}},
        {"one folder", "/docs", {"inner"}, Case::Single, {"/docs/inner"}, "the 1 item in it",
         {"deleteFileAndAllVersion /docs/inner"}},
        {"files and a folder", "/", {"docs", "top.txt", "music"}, Case::Multiple, {"/top.txt"},
         "You selected 1 file to delete.", {"deleteFileAndAllVersion /top.txt"}},
        {"folders only", "/", {"docs", "music"}, Case::Multiple, {}, "You selected 0 files to delete.", {}},
        {"nothing", "/docs", {}, Case::None, {}, "", {}},
    };
    // The service's log grows over all rows, so each row compares only the entries added since the
    // previous one.
    int sentBefore = 0;
    for (const Case& c : cases) {
        select(*delegate, c.folder, c.names);
        delegate->actionDelete();
        QDialog* dialog = nullptr;
        QPushButton* deleteButton = nullptr;
        QCheckBox* allVersions = nullptr;
        // The checks differ by dialog, but both branches hand over the same three widgets, so the
        // confirmation below is tested once for both kinds.
        if (c.dialog == Case::Single) {
            QRNeoDeleteController* single = delegate->deleteController();
            ASSERT_NE(single, nullptr) << c.name;
            EXPECT_EQ(QStringList{single->filePath()}, c.listed) << c.name;
            EXPECT_TRUE(single->summaryTextField()->text().contains(c.summaryPart))
                << c.name << ": " << qPrintable(single->summaryTextField()->text());
            dialog = single;
            deleteButton = single->buttonDelete();
            allVersions = single->buttonAllVersions();
        } else if (c.dialog == Case::Multiple) {
            QRNeoMultipleDeleteController* multiple = delegate->multipleDeleteController();
            ASSERT_NE(multiple, nullptr) << c.name;
            EXPECT_EQ(multiple->files(), c.listed) << c.name;
            EXPECT_TRUE(multiple->filesTextField()->text().startsWith(c.summaryPart)) << c.name;
            EXPECT_EQ(multiple->tableView()->model()->rowCount(), c.listed.size()) << c.name;
            dialog = multiple;
            deleteButton = multiple->buttonDelete();
            allVersions = multiple->buttonAllVersions();
        }
        if (!dialog) {
            EXPECT_EQ(statusLine(), "Select the items to delete first.") << c.name;
            continue;
        }
        EXPECT_TRUE(dialog->isVisible()) << c.name;
        EXPECT_FALSE(deleteButton->isEnabled()) << c.name << ": not before the versions are ticked";
        allVersions->setChecked(true);
        // Ticking the box is not enough: the button stays disabled when the list has no file.
        EXPECT_EQ(deleteButton->isEnabled(), !c.sent.isEmpty()) << c.name;
        // A click on a disabled button does nothing, so the row with folders only sends no
        // request.
        deleteButton->click();
        delegate->performer().waitForRequests();
        EXPECT_EQ(service->requests().mid(sentBefore), c.sent) << c.name;
        sentBefore = int(service->requests().size());
        // Leaves no dialog open for the next row, which matters where the disabled button could
        // not finish this one.
        dialog->reject();
    }
}

TEST_F(RestoreRun, ReportsOfTheServiceUpdateTheViewsAndSayHowItWent)
{
    // The reports are fed in directly, so the service need not carry out a deletion. A start
    // report makes the delegate busy and its complete report ends that.
    report("start", {{"path", "/top.txt"}, {"type", 3u}, {"direction", 1u}});
    EXPECT_EQ(statusLine(), "Deleting ...");
    EXPECT_TRUE(delegate->isBusy());
    report("complete", {{"path", "/top.txt"}, {"type", 3u}, {"direction", 1u}, {"successful", true}});
    EXPECT_EQ(statusLine(), "Delete Completed.");
    EXPECT_FALSE(delegate->isBusy());
    // Opening the folder again shows that the deleted file is gone from the listing, not just from
    // the status line.
    delegate->rootPathChanged("/");
    const auto& c = delegate->window().controls();
    EXPECT_EQ(rows(c.browseView->model()), (QStringList{"docs", "music"}));

    // The restored file got another name than the original, so the message has to give the path
    // from `additionalPath`.
    report("complete", {{"path", "/docs/a.txt"}, {"additionalPath", "/into/a 1.txt"}, {"type", 1u},
                        {"direction", 2u}, {"successful", true}});
    EXPECT_EQ(statusLine(), "Restore Completed. Restored as /into/a 1.txt");
    // On failure the message names the original by its last path part and does not mention the
    // target.
    report("complete", {{"path", "/docs/a.txt"}, {"additionalPath", "/into/a.txt"}, {"type", 1u},
                        {"direction", 2u}, {"successful", false}});
    EXPECT_EQ(statusLine(), "The restore of a.txt failed.");
    // Whole-backup operations change nothing on screen.
    report("complete", {{"path", "/"}, {"type", 3u}, {"successful", true}});
    // The failure text is still there, so the report for "/" did not overwrite it, although its
    // type is the one shown as a delete above.
    EXPECT_EQ(statusLine(), "The restore of a.txt failed.");
}

TEST_F(RestoreRun, StopEndsTheServicesWorkAndTheQuitGuardAsksOnlyWhileItRuns)
{
    QRMainWindow& window = delegate->window();
    // The window has to be visible first, or the checks after each `close` could not tell a
    // refused close from an accepted one.
    window.show();
    report("start", {{"path", "/docs/a.txt"}, {"additionalPath", "/into/a.txt"}, {"type", 1u}, {"direction", 2u}});
    EXPECT_FALSE(window.controls().buttonStopRestore->isHidden());

    // The scripted answer to the quit question is a refusal. It stays set to the end of the test,
    // so the last close can succeed only if no question is asked.
    quitAnswer = false;
    window.close();
    EXPECT_EQ(quitQuestions, 1);
    EXPECT_TRUE(window.isVisible()) << "Cancel keeps the window";

    // Stop sends `close` to the service and ends the busy state by itself; no complete report is
    // fed in here.
    window.controls().buttonStopRestore->click();
    delegate->performer().waitForRequests();
    EXPECT_EQ(service->requests(), QStringList{"close"});
    EXPECT_FALSE(delegate->isBusy());
    EXPECT_TRUE(window.controls().buttonStopRestore->isHidden());

    window.close();
    EXPECT_EQ(quitQuestions, 1) << "nothing runs: no question";
    EXPECT_FALSE(window.isVisible());
}
