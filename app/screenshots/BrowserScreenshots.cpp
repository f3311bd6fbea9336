/*
 * Pictures the file browser over a made-up Documents folder, for one theme: icons, list,
 * applications, one opened application group and the share dialog. Fake services supply the folder
 * tree and the upload state of one file. A single window goes through the views in turn, so the
 * order counts: the group can be opened only once the applications view has been shown and its
 * grouping has finished.
 */
#include "app/screenshots/BrowserScreenshots.h"

#include "app/browser/QSFileShareByEmailController.h"
#include "app/browser/QSNeoApplicationViewController.h"
#include "app/browser/QSNeoQuarnSpaceController.h"
#include "app/browser/QSNeoTreeViewController.h"
#include "app/browser/tests/FakeBrowserServices.h"
#include "app/browserkit/ApplicationAnalysis.h"
#include "app/browserkit/ApplicationsView.h"
#include "app/browserkit/SnapshotTreeModel.h"
#include "app/browserkit/SnapshotTreeView.h"
#include "app/browserkit/tests/SnapshotFixture.h"
#include "app/space/QSNeoSpaceSharedConfig.h"

#include "core/sync/QVSyncOperation.h"

#include <QEventLoop>
#include <QLineEdit>
#include <QTimer>

namespace {

// Upper limit for the wait, so that a grouping which does not finish cannot hold up the whole run.
constexpr std::chrono::seconds kGroupingLimit{10};

using browserkit::testing::fileInfo;
using browserkit::testing::folderInfo;

// A user's Documents folder: sub-folders, pictures, papers, a package, one upload running.
std::shared_ptr<DirSnapshot> documentsSnapshot()
{
    // The list picture later expands "/Documents/Work". That folder is not added below, so it has
    // to come with this snapshot.
    auto snapshot = browserkit::testing::mixedSnapshot();
    const QString folder = QStringLiteral("/Documents");
    // The folders go in before the picture that is placed inside one of them.
    for (const char* name : {"Invoices", "Holiday 2025"})
        snapshot->addItemAtPath(folder + '/' + name, folderInfo());
    snapshot->addItemAtPath(folder + "/Holiday 2025/beach.jpg", fileInfo(2'400'000));
    const std::pair<const char*, qint64> files[] = {{"budget.ods", 48'213},      {"letter to Anna.odt", 20'480},
                                                    {"scan.pdf", 1'875'000},      {"photo.png", 734'003},
                                                    {"song.ogg", 5'330'000},      {"report 2025.docx", 96'000},
                                                    {"archive.tar.gz", 73'400'320}};
    for (const auto& [name, size] : files)
        snapshot->addItemAtPath(folder + '/' + name, fileInfo(size, 1'734'000'000));
    return snapshot;
}

// The grouping runs in the background: the grid is drawn once it is done.
void waitForGrouping(QSNeoQuarnSpaceController& window)
{
    ApplicationAnalysis* analysis = window.applicationView()->analysis();
    // A grouping that is already done will not send its signal again, and the loop would then sit
    // out the full limit.
    if (!analysis->isRunning())
        return;
    QEventLoop loop;
    QObject::connect(analysis, &ApplicationAnalysis::finished, &loop, &QEventLoop::quit);
    // Whichever comes first ends the loop, the finished signal or the limit. After the limit the
    // picture is taken of whatever the view shows by then.
    QTimer::singleShot(kGroupingLimit, &loop, &QEventLoop::quit);
    loop.exec();
}

} // namespace

void writeBrowserScreenshots(ScreenshotWriter& writer, ScreenshotWriter::Theme theme)
{
    const QString suffix = QLatin1Char('-') + ScreenshotWriter::themeName(theme);
    // Both callbacks answer with empty values and the icon size is set right after, so the picture
    // does not hang on settings from elsewhere. Config and services are declared before the window
    // and so outlive it.
    QSNeoSpaceSharedConfig config([] { return QString(); }, [] { return QVariantMap(); });
    config.changeAndSave([](QSNeoSpaceSharedConfig::ViewSettings& view) { view.browserIconSize = 72; });
    FakeBrowserServices services;
    services.snapshot = documentsSnapshot();
    QSNeoItemIcons::ItemState uploading;
    uploading.known = true;
    uploading.pending.type = QVSyncOperation::kTypeSync;
    uploading.pending.direction = QVSyncOperation::kDirectionUpload;
    // The key has to be the full path of a file in the snapshot; this one marks "scan.pdf" as
    // having an upload pending.
    services.states.insert(QStringLiteral("/Documents/scan.pdf"), uploading);

    QSNeoQuarnSpaceController window(services, config);
    window.loadWindow();
    window.rootPathChanged(QStringLiteral("/Documents"));
    window.switchView(QSNeoQuarnSpaceController::IconView);
    writer.write(QStringLiteral("browser-icons") + suffix, &window);

    window.switchView(QSNeoQuarnSpaceController::ListView);
    window.listTree()->treeView()->expand(window.listTree()->model()->indexForPath(QStringLiteral("/Documents/Work")));
    window.listTree()->entityForPath(QStringLiteral("/Documents/budget.ods"));
    writer.write(QStringLiteral("browser-list") + suffix, &window);

    window.switchView(QSNeoQuarnSpaceController::ApplicationsView);
    // Without the wait the picture could catch the grid while files are still being grouped.
    waitForGrouping(window);
    writer.write(QStringLiteral("browser-applications") + suffix, &window);
    // Opens the first group, so the folder must hold files that yield at least one.
    window.applicationView()->applicationsView()->openGroup(0);
    writer.write(QStringLiteral("browser-application-detail") + suffix, &window);

    // The call returns with the dialog open instead of waiting for it to close, so the field can
    // be filled in and the dialog pictured from here.
    window.fileShareByEmail({QStringLiteral("/Documents/budget.ods")});
    // A complete entry with a name next to an address whose domain has no dot, so the field is
    // shown with both forms.
    window.shareDialog()->recipientsField()->setText(QStringLiteral("Anna Berg <anna@example.org>, bob@example"));
    writer.write(QStringLiteral("browser-share") + suffix, window.shareDialog());
}
