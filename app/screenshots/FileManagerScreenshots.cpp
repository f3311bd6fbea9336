/*
 * Captures the remote-folder chooser and the share window as pictures, with canned folders in
 * place of a real file space. The entry function makes a temporary home folder and a theme suffix,
 * then passes both to one helper for the choosers and one for the share windows. Each helper
 * builds its windows on the stack, brings them into the wanted state and hands them to the writer,
 * so they are gone before the temporary folder is removed.
 */
#include "app/screenshots/FileManagerScreenshots.h"

#include "app/browser/QSFileShareByEmailController.h"
#include "app/filemanager/QSFPJumpBar.h"
#include "app/filemanager/QSFPRemoteFolders.h"
#include "app/filemanager/QSFPSavePanel.h"

#include <QDir>
#include <QLineEdit>
#include <QMenu>
#include <QTemporaryDir>

namespace {

// A file space with a few folders, answered at once.
class FixtureFolders : public QSFPRemoteFolders {
public:
    void foldersOf(const QString& remoteFolder, Reply reply) override
    {
        // Only folders that have children are keys, so contains() doubles as the test for
        // subfolders. For "/" the flags come out as false, true, false, false, in step with the
        // folder list. An unlisted folder gets an empty level that still counts as answered.
        static const QMap<QString, QStringList> tree = {
            {"/", {"/Documents", "/Photos", "/Projects", "/Shared"}},
            {"/Photos", {"/Photos/2025", "/Photos/2026"}},
            {"/Photos/2026", {"/Photos/2026/Spring"}},
        };
        Level level;
        level.answered = true;
        level.folders = tree.value(remoteFolder);
        for (const QString& folder : level.folders)
            level.hasSubfolders << tree.contains(folder);
        reply(level);
    }
};

QAction* entryTitled(QMenu* menu, const QString& title)
{
    for (QAction* entry : menu->actions()) {
        if (entry->text() == title)
            return entry;
    }
    return nullptr;
}

void writeChoosers(ScreenshotWriter& writer, const QString& suffix, const QString& home)
{
    FixtureFolders folders;
    QSFPSavePanel sync(folders);
    sync.setForSync(home + QStringLiteral("/Holiday"));
    sync.show();
    QMenu* level = sync.jumpBar()->itemAtIndexPath({0})->menu();
    // In a folder a level down, the new folder is offered too.
    QAction* photos = entryTitled(level, QStringLiteral("Photos"));
    // Stands in for the pointer resting on Photos, so that the level below is asked for before the
    // next line looks up Holiday in it. Holiday is not in the fixture tree; the name comes from
    // the local folder given to setForSync().
    emit sync.jumpBar()->itemHighlighted(photos);
    sync.jumpBar()->selectItem(entryTitled(photos->menu(), QStringLiteral("Holiday")));
    writer.write(QStringLiteral("filemanager-chooser-sync") + suffix, &sync);
    writer.write(QStringLiteral("filemanager-chooser-level") + suffix, photos->menu());
    // write() leaves what it shows open, so the popup is closed before the next window is
    // captured.
    photos->menu()->hide();

    QSFPSavePanel archive(folders);
    archive.setForArchive({home + QStringLiteral("/Report.pdf"), home + QStringLiteral("/Holiday")});
    writer.write(QStringLiteral("filemanager-chooser-archive") + suffix, &archive);
}

void writeShareWindows(ScreenshotWriter& writer, const QString& suffix, const QString& home)
{
    QSFileShareByEmailController share({}, {{QStringLiteral("anna@example.org"), QString()}});
    share.shareFile({{QSFileShareByEmailController::kRemotePathKey, QStringLiteral("/Documents/Plans")},
                     {QSFileShareByEmailController::kIsDirKey, true}});
    share.recipientsField()->setText(QStringLiteral("anna@example.org, bob@example.net"));
    writer.write(QStringLiteral("filemanager-share") + suffix, &share);

    QSFileShareByEmailController outside({}, {});
    outside.shareUnavailable(home + QStringLiteral("/Report.pdf"), false,
                             QObject::tr("It is not in a folder that syncs with Quarn Space, so it cannot be shared."));
    writer.write(QStringLiteral("filemanager-share-outside") + suffix, &outside);
}

} // namespace

void writeFileManagerScreenshots(ScreenshotWriter& writer, ScreenshotWriter::Theme theme)
{
    const QString suffix = QLatin1Char('-') + ScreenshotWriter::themeName(theme);
    QTemporaryDir home;
    QDir(home.path()).mkpath(QStringLiteral("Holiday"));
    writeChoosers(writer, suffix, home.path());
    writeShareWindows(writer, suffix, home.path());
}
