// qv-restore-screenshots DIR: renders the restore application's windows in
// their fixture states (loading, showing a backup by application, as icons
// and as a list with folder sizes, an application's files, the destination
// sheet, the delete dialogs, the versions list, restoring), light and dark,
// as PNG files into DIR, without a desktop.
#include "app/screenshots/ScreenshotWriter.h"
#include "core/snapshot/DirSnapshot.h"
#include "restore/QNeoRestoreClient.h"
#include "restore/QRBackupSharedConfig.h"
#include "interfaces/BackupContract.h"
#include "app/browserkit/ApplicationAnalysis.h"
#include "app/browserkit/ApplicationsView.h"
#include "app/browserkit/SnapshotTreeModel.h"
#include "restore/QRFolderSizes.h"
#include "restore/QRNeoAppDelegate.h"
#include "restore/QRNeoApplicationViewController.h"
#include "restore/QRNeoTreeViewController.h"
#include "restore/QRNeoOutlineView.h"
#include "restore/QRNeoDeleteController.h"
#include "restore/QRNeoMultipleDeleteController.h"
#include "restore/QRNeoRestoreController.h"
#include "restore/tests/ScriptedRestoreService.h"
#include "restore/tests/SelectItems.h"
#include "platform/cli/StandardOptions.h"

#include <QApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QLabel>
#include <QProgressBar>
#include <QTemporaryDir>
#include <QTextStream>
#include <QTimer>


namespace {

// Paths are relative to the temporary home folder. Later steps pick items by these names:
// writeViews opens /Documents/Letters, and writeDialogs selects Notes.txt, Letters and "Budget
// 2026.ods" in /Documents, so renaming an entry here means changing them too. Letters holds both a
// file and the folder Bank, which gives the list view a mix of the two.
const char* const kBackedUpFiles[] = {"Documents/Budget 2026.ods", "Documents/Letters/To the bank.odt",
                                      "Documents/Notes.txt", "Pictures/Holiday/Beach.jpg",
                                      "Pictures/Holiday/Harbour.jpg", "Music/Playlist.m3u",
                                      "Documents/Letters/Bank/Statement March.pdf",
                                      "Documents/Letters/Bank/Statement April.pdf"};

// The limit of a single waitFor call. writeViews waits twice and runs once for each of the two
// themes, so these waits add at most 40 seconds to a run.
constexpr int kWaitLimitMs = 10000;

// Runs the event loop until the signal comes (or a time limit passes).
template <typename Sender, typename Signal>
void waitFor(Sender* sender, Signal signal)
{
    // The signal must come after this call, since one emitted earlier is missed and the wait then
    // lasts the full limit. Passing the limit is not reported: the caller goes on and writes the
    // window as it stands. The loop is also the context object of the timer and the connection, so
    // both end with it and a late timeout reaches nothing.
    QEventLoop loop;
    QTimer::singleShot(kWaitLimitMs, &loop, &QEventLoop::quit);
    QObject::connect(sender, signal, &loop, &QEventLoop::quit);
    loop.exec();
}

// The three views of the backup, and the files of one application.
void writeViews(ScreenshotWriter& writer, QRNeoAppDelegate& delegate, const QString& suffix)
{
    // Each picture shows whatever state the calls before it left in the one window, so the order
    // of the steps matters and a new picture has to set its own folder and view.
    const auto& c = delegate.window().controls();
    delegate.rootPathChanged(QStringLiteral("/Documents"));
    delegate.switchView(QRMainWindow::ApplicationsView);
    // The analysis reports its end by a signal, so the picture and openGroup(0) wait for it; the
    // first group is then opened for the second picture.
    waitFor(c.applicationsView->analysis(), &ApplicationAnalysis::finished);
    writer.write(QStringLiteral("restore-applications") + suffix, &delegate.window());
    c.applicationsView->applicationsView()->openGroup(0);
    writer.write(QStringLiteral("restore-application-files") + suffix, &delegate.window());

    delegate.switchView(QRMainWindow::IconsView);
    writer.write(QStringLiteral("restore-icons") + suffix, &delegate.window());

    delegate.switchView(QRMainWindow::ListView);
    delegate.rootPathChanged(QStringLiteral("/Documents/Letters"));
    writer.write(QStringLiteral("restore-list") + suffix, &delegate.window());
    // The folder sizes come later than the rows. The list is therefore written twice, once before
    // they arrive and once after.
    waitFor(&delegate.window().folderSizes(), &QRFolderSizes::arrived);
    writer.write(QStringLiteral("restore-list-sizes") + suffix, &delegate.window());
    delegate.rootPathChanged(QStringLiteral("/"));
    // Opens the first top-level row, so that this picture shows a list with an expanded item
    // instead of closed rows alone.
    c.listView->treeView()->expand(c.listView->model()->index(0, 0));
    writer.write(QStringLiteral("restore-list-backup") + suffix, &delegate.window());
    delegate.switchView(QRMainWindow::IconsView);
}

// A listing of a small home folder, written as the service hands it out.
QString writeListing(const QTemporaryDir& home, const QTemporaryDir& out)
{
    for (const char* path : kBackedUpFiles) {
        const QString file = home.filePath(QString::fromUtf8(path));
        // Opening a file for writing does not create its folders, so they are made first: for
        // "Documents/Notes.txt" that is Documents inside the home folder.
        QDir().mkpath(QFileInfo(file).path());
        QFile f(file);
        // The content is one letter repeated qHash(path) % 40000 times, so a file has 0 to 39999
        // bytes. The size depends on the path alone within a run, so writing the files again for
        // the second theme gives the same sizes.
        if (f.open(QIODevice::WriteOnly))
            f.write(QByteArray(int(qHash(QByteArray(path)) % 40000), 'x'));
    }
    // The listing lies in `out` and not in `home`, so it does not become an item of the folder it
    // describes. The path is the same on every call, and a later call puts the file back where an
    // earlier one had it.
    const QString listing = out.filePath(QStringLiteral("listing"));
    DirSnapshot(home.path()).writeToFile(listing, QStringLiteral("backup"));
    return listing;
}

// Built on the first call and then shared by the delegates of both themes; it is the one object
// besides the listing and the writer that outlives a single writeStates call.
QRBackupSharedConfig& config()
{
    // The lambda is called on the spot to fill in the dependencies inside the initialiser. Both
    // answer from within the process: reading a password gives an error and the account request
    // gives no value, so a run needs neither a stored password nor an account.
    static QRBackupSharedConfig shared(std::nullopt, [] {
        QRBackupSharedConfig::Dependencies none;
        none.readPassword = [](const QString&, QString*) { return platform::Error("screenshots", 1, "none"); };
        none.requestAccountInfo = [](const QUrl&, const QVariantMap&, const QString&) {
            return std::optional<QVariantMap>();
        };
        return none;
    }());
    return shared;
}

// Goes through the dialogs one at a time: select items, call the delegate's action, write the
// dialog it opened, reject it. The actions return while their dialog is still open, which is what
// lets the next line write it. Rejecting ends each dialog without confirming it, so Notes.txt and
// Letters are still there for the later selections.
void writeDialogs(ScreenshotWriter& writer, QRNeoAppDelegate& delegate, const QString& suffix)
{
    selectItems(delegate, QStringLiteral("/Documents"), {QStringLiteral("Notes.txt")});
    delegate.restoreAction();
    // Without a sheet there is nothing to write, and this one picture is left out while the others
    // go on.
    if (QRNeoRestoreController* sheet = delegate.restoreController()) {
        writer.write(QStringLiteral("restore-destination") + suffix, sheet);
        sheet->reject();
    }
    delegate.actionDelete();
    writer.write(QStringLiteral("restore-delete-file") + suffix, delegate.deleteController());
    delegate.deleteController()->reject();
    selectItems(delegate, QStringLiteral("/Documents"), {QStringLiteral("Letters")});
    delegate.actionDelete();
    writer.write(QStringLiteral("restore-delete-folder") + suffix, delegate.deleteController());
    delegate.deleteController()->reject();
    // Three selected items are handled by multipleDeleteController(), whereas the single file and
    // the single folder above went through deleteController().
    selectItems(delegate, QStringLiteral("/Documents"),
           {QStringLiteral("Budget 2026.ods"), QStringLiteral("Notes.txt"), QStringLiteral("Letters")});
    delegate.actionDelete();
    writer.write(QStringLiteral("restore-delete-several") + suffix, delegate.multipleDeleteController());
    delegate.multipleDeleteController()->reject();
}

// Makes all pictures of one theme. The service, client and delegate are new on each call, so
// nothing selected or opened under the light theme shows up under the dark one. The delegate is
// declared last and therefore destroyed first, while the client it was given still exists.
void writeStates(ScreenshotWriter& writer, ScreenshotWriter::Theme theme, const QString& listing)
{
    const QString suffix = u'-' + ScreenshotWriter::themeName(theme);
    auto service = std::make_shared<ScriptedRestoreService>();
    service->snapshotFile = listing;
    QNeoRestoreClient client(service);
    // The two window callbacks put nothing on the screen and wait for nobody: the first answers
    // true at once, the second returns.
    QRNeoAppDelegate delegate(client, []() -> QRBackupSharedConfig& { return config(); },
                              {[](QWidget*) { return true; }, [](QWidget*) {}});
    // Written before start(), while the delegate has not yet been told to load anything.
    writer.write(QStringLiteral("restore-loading") + suffix, &delegate.window());

    // This loop has no time limit, unlike waitFor. The ready signal has to come after start() has
    // returned, because a quit() before exec() is lost.
    QEventLoop loop;
    QObject::connect(&delegate, &QRNeoAppDelegate::ready, &loop, &QEventLoop::quit);
    delegate.start();
    loop.exec();
    delegate.rootPathChanged(QStringLiteral("/Documents"));
    writer.write(QStringLiteral("restore-main") + suffix, &delegate.window());
    writeViews(writer, delegate, suffix);

    writeDialogs(writer, delegate, suffix);

    delegate.rootPathChanged(QStringLiteral("/Documents"));
    // No restore is running: the state is set by hand and the progress is a made-up status map.
    // The root was set to /Documents just before, so the paths named in that map lie in the folder
    // on view.
    delegate.window().setRestoreRunning(true);
    const QVariantMap downloading{{QStringLiteral("downloaded"), 1},
                                  {QStringLiteral("paths"), QVariantMap{{QStringLiteral("/Documents/Notes.txt"), true}}}};
    const QVariantMap queued{{QStringLiteral("/Documents"), QVariantMap{{QStringLiteral("added_or_mod"), 4}}}};
    // The status says downloading, and the info map has an entry for each of two stages: under
    // downloading 1 file done, with the path /Documents/Notes.txt, and under enqueueing a count of
    // 4 for /Documents.
    delegate.window().applyProgress(RestoreProgress::of(QVariantMap{
        {QStringLiteral("status"), qbackupstatus::qbackupdStatusDownloading},
        {QStringLiteral("info"), QVariantMap{{qbackupstatus::qbackupdStatusDownloading, downloading},
                                             {qbackupstatus::qbackupdStatusEnqueueing, queued}}}}));
    writer.write(QStringLiteral("restore-progress") + suffix, &delegate.window());
    delegate.window().hide();
}

} // namespace

int main(int argc, char** argv)
{
    const platform::cli::ProgramDescription program{"qv-restore-screenshots", "Renders the restore application's windows, light and dark, as PNG files.",
        "Writes the files into DIR and prints their names; needs no desktop (QT_QPA_PLATFORM=offscreen).", "DIR"};
    // Answered before QApplication is constructed, so these options work even where no display
    // platform can be loaded. The value is the exit status.
    if (const std::optional<int> answered = platform::cli::answerStandardOptions(argc, argv, program))
        return *answered;
    QApplication app(argc, argv);
    // Comes after QApplication because its constructor takes the options Qt knows, such as
    // -platform, out of argc and argv. What is left to check is the program's own operands.
    if (const std::optional<int> refused = platform::cli::refuseOtherOperands(argc, program))
        return *refused;
    // Both folders are deleted when main returns, so they have to outlive every writeStates call.
    QTemporaryDir home, out;
    const QString listing = writeListing(home, out);
    ScreenshotWriter writer(QString::fromLocal8Bit(argv[1]));
    for (ScreenshotWriter::Theme theme : {ScreenshotWriter::Theme::Light, ScreenshotWriter::Theme::Dark}) {
        // Set before writeStates creates its windows, so that they are built under the theme they
        // are named after.
        ScreenshotWriter::applyTheme(theme);
        // The service's listing is removed once read.
        writeListing(home, out);
        writeStates(writer, theme, listing);
    }
    QTextStream stdoutStream(stdout);
    for (const QString& file : writer.written())
        stdoutStream << file << '\n';
    // A picture that could not be written does not stop the rest. Its name is listed here, and a
    // single failure is enough for exit status 1.
    for (const QString& file : writer.failed())
        stdoutStream << "failed: " << file << '\n';
    return writer.failed().isEmpty() ? 0 : 1;
}
