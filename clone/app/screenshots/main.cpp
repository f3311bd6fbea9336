// qv-clone-screenshots DIR: renders the clone application's windows in
// fixture states, light and dark, as PNG files into DIR, without a desktop
// (run under the offscreen platform). scripts/screenshots runs it.
#include "clone/app/AQVCloneWindowController.h"
#include "clone/app/AQVMainWindowController.h"
#include "clone/app/AQVVolumeSelWindowController.h"
#include "clone/app/CloneServiceClient.h"
#include "core/clonetasks/CloneTaskStore.h"
#include "clone/app/tests/FakeVolumeSource.h"
#include "interfaces/CloneServiceContract.h"
#include "platform/cli/StandardOptions.h"

#include <QApplication>
#include <QDir>
#include <QPalette>
#include <QStyleFactory>
#include <QTemporaryDir>
#include <QTextStream>


using namespace qvclone::app;

namespace {

// One palette role with its colour in both themes, written as 0xAARRGGBB.
struct PaletteEntry {
    QPalette::ColorRole role;
    QRgb light;
    QRgb dark;
};

// The colours of a plain desktop theme in its light and dark forms.
constexpr PaletteEntry kPalette[] = {
    {QPalette::Window, 0xfff6f5f4, 0xff242424},
    {QPalette::WindowText, 0xff2e3436, 0xffeeeeec},
    {QPalette::Base, 0xffffffff, 0xff1e1e1e},
    {QPalette::AlternateBase, 0xfff1f1f1, 0xff2a2a2a},
    {QPalette::Text, 0xff2e3436, 0xffeeeeec},
    {QPalette::Button, 0xffededed, 0xff383838},
    {QPalette::ButtonText, 0xff2e3436, 0xffeeeeec},
    {QPalette::Highlight, 0xff3584e4, 0xff3584e4},
    {QPalette::HighlightedText, 0xffffffff, 0xffffffff},
    {QPalette::PlaceholderText, 0xff77767b, 0xff9a9996},
    {QPalette::Mid, 0xffc0bfbc, 0xff505050},
    {QPalette::Light, 0xffffffff, 0xff4a4a4a},
    {QPalette::Dark, 0xff9a9996, 0xff151515},
};

// Sets style and palette for the whole application, so it runs before the windows of a theme are
// built.
void applyTheme(bool dark)
{
    // Fusion paints from the palette, so the pictures do not depend on the style of the machine
    // they are made on. QApplication takes ownership of the new style and deletes the one set
    // before.
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    QPalette palette;
    // fromRgb ignores the alpha byte and gives an opaque colour, which suits the table, where
    // every alpha is 0xff.
    for (const PaletteEntry& entry : kPalette)
        palette.setColor(entry.role, QColor::fromRgb(dark ? entry.dark : entry.light));
    QApplication::setPalette(palette);
}

// Takes the pictures of one theme and keeps account of which files were saved. The theme only
// decides the file suffix here; the colours must already be set by applyTheme.
class Shots {
public:
    Shots(const QString& folder, bool dark)
        : folder_(folder)
        , suffix_(dark ? QStringLiteral("-dark") : QStringLiteral("-light"))
    {
    }

    // Shows the widget, saves what it paints and hides it again. The name "main-editor" in the
    // dark theme becomes "clone-main-editor-dark.png" in the folder.
    void write(const QString& name, QWidget* widget)
    {
        widget->show();
        // Lets the pending show, layout and paint events run, so that the picture has the final
        // layout.
        QApplication::processEvents();
        const QString file = folder_.filePath(QStringLiteral("clone-") + name + suffix_ + QStringLiteral(".png"));
        // The image format follows from the .png suffix. A file that cannot be saved is noted and
        // the run goes on to the next picture.
        if (widget->grab().save(file))
            written.append(file);
        else
            failed.append(file);
        widget->hide();
    }

    // Full paths in the order they were taken; main adds them to its own lists after each theme.
    QStringList written;
    QStringList failed;

private:
    QDir folder_;
    QString suffix_;
};

// A task from Photos to Spare whose dates are all fixed, so that the pictures come out the same on
// any day. Without a schedule the type is empty and the flag off, but the dates stay filled in.
CloneTaskData fixtureTask(const char* id, const char* name, bool scheduled)
{
    CloneTaskData task;
    task.taskId = QString::fromLatin1(id);
    task.task_name = QString::fromLatin1(name);
    task.source = QStringLiteral("Photos");
    task.target = QStringLiteral("Spare");
    task.source_uuid = test::FakeVolumeSource::kPhotosUuid;
    task.target_uuid = test::FakeVolumeSource::kSpareUuid;
    task.schedule_type = scheduled ? QStringLiteral("Weekly") : QString::fromLatin1("");
    task.schedule_starttime = QStringLiteral("2026-06-01 20:00:00");
    task.schedule_interval = 1;
    task.schedule = scheduled;
    task.last_clone = QStringLiteral("2026-05-25 20:00:00");
    task.next_clone = QStringLiteral("2026-06-08 20:00:00");
    return task;
}

// Walks the windows through their states in one fixed order, each picture building on the store
// and the window left by the one before. The store folder must be new for each theme, or the first
// picture would already show tasks.
void writeTheme(Shots& shots, const QString& storeFolder)
{
    CloneTaskStore tasks;
    tasks.open(storeFolder + QStringLiteral("/QuarnDriveClone.sqlite"));
    test::FakeVolumeSource volumes;
    CloneServiceClient service(QDBusConnection::sessionBus());
    MainWindowPrompts prompts;
    // A fixed clock, the same moment as the schedule sheets get below.
    prompts.now = [] { return QDateTime(QDate(2026, 6, 1), QTime(12, 0)); };
    {
        // Lives only in this block, while the store is still empty, and is gone before the first
        // task is saved.
        AQVMainWindowController empty(tasks, volumes, service, prompts);
        shots.write(QStringLiteral("main-no-task"), &empty);
    }
    tasks.saveCloneTaskWithCloneTaskData(fixtureTask("0", "Photos to Spare", true));
    tasks.saveCloneTaskWithCloneTaskData(fixtureTask("1", "Nightly system copy", false));
    AQVMainWindowController window(tasks, volumes, service, prompts);
    // The row is looked up by task identifier, so the picture does not depend on how the list is
    // sorted.
    window.selectRow(window.taskModel().rowOf(QStringLiteral("0")));
    shots.write(QStringLiteral("main-editor"), &window);

    // Task 0 is stored again with its cloning mark before the start is announced under the same
    // name. Emitting the client's signals by hand then moves the window along as a running clone
    // would, though nothing is copied.
    CloneTaskData cloning = fixtureTask("0", "Photos to Spare", true);
    cloning.cloning = 1;
    tasks.saveCloneTaskWithCloneTaskData(cloning);
    emit service.cloneStarted({{kCloneKeyTaskName, QStringLiteral("Photos to Spare")}});
    shots.write(QStringLiteral("progress-starting"), &window);
    // State 0 reads as copying with its percentage; state 3, sent below with 100, reads as
    // finishing the target.
    emit service.cloneProgress({{kCloneInfoProgress, 42u}, {kCloneKeyState, 0u}});
    shots.write(QStringLiteral("progress-copying"), &window);
    emit service.cloneProgress({{kCloneInfoProgress, 100u}, {kCloneKeyState, 3u}});
    shots.write(QStringLiteral("progress-finishing"), &window);
    tasks.saveCloneTaskWithCloneTaskData(fixtureTask("0", "Photos to Spare", true));

    // This sheet and the later ones have the window as parent but live on the stack. Declared
    // after the window, they are destroyed first and leave its child list, so it never deletes
    // them itself.
    AQVVolumeSelWindowController sourceSheet(true, volumes.list, &window);
    sourceSheet.selectVolumeRow(0);
    shots.write(QStringLiteral("select-source"), &sourceSheet);
    AQVVolumeSelWindowController scheduleSheet(fixtureTask("0", "Photos to Spare", true),
        QDateTime(QDate(2026, 6, 1), QTime(12, 0)), &window);
    shots.write(QStringLiteral("schedule"), &scheduleSheet);
    CloneWizardPrompts quiet;
    // An alert that does nothing, since nobody is there to answer one.
    quiet.alert = [](const QString&, const QString&) {};
    AQVCloneWindowController wizard(volumes, service, quiet);
    wizard.showNewClone();
    wizard.selectSource(0);
    shots.write(QStringLiteral("wizard-source"), &wizard);
    wizard.showNewClone();
    wizard.next();
    // With Photos as the source and so left out of this list, row 1 is Tiny, which offers
    // 2,999,999,999 bytes for the 3,000,000,000 that Photos uses.
    wizard.selectTarget(1);
    shots.write(QStringLiteral("wizard-target-too-small"), &wizard);

    // No task is given, so the sheet has no schedule to start from.
    AQVVolumeSelWindowController offSheet(std::nullopt, QDateTime(QDate(2026, 6, 1), QTime(12, 0)), &window);
    shots.write(QStringLiteral("schedule-off"), &offSheet);
}

} // namespace

// Renders both themes in one process and prints the result of each picture. One failed picture is
// enough for exit status 1, but does not keep the others from being made.
int main(int argc, char** argv)
{
    const platform::cli::ProgramDescription program{"qv-clone-screenshots", "Renders the clone application's windows, light and dark, as PNG files.",
        "Writes the files into DIR and prints their names; needs no desktop (QT_QPA_PLATFORM=offscreen).", "DIR"};
    if (const std::optional<int> answered = platform::cli::answerStandardOptions(argc, argv, program))
        return *answered;
    QApplication application(argc, argv);
    // Checked after QApplication is built, because its constructor takes the options Qt knows,
    // such as -platform, out of argc and argv. What is left are the program's own operands.
    if (const std::optional<int> refused = platform::cli::refuseOtherOperands(argc, program))
        return *refused;
    const QString folder = QString::fromLocal8Bit(argv[1]);
    QDir().mkpath(folder);
    QStringList written;
    QStringList failed;
    // The theme is set before any window exists, and each round has its own temporary store.
    // writeTheme closes its store on return, before the folder is deleted at the end of the round.
    for (const bool dark : {false, true}) {
        applyTheme(dark);
        QTemporaryDir storeFolder;
        Shots shots(folder, dark);
        writeTheme(shots, storeFolder.path());
        written += shots.written;
        failed += shots.failed;
    }
    QTextStream out(stdout);
    for (const QString& file : written)
        out << file << '\n';
    for (const QString& file : failed)
        out << "could not write " << file << '\n';
    return failed.isEmpty() ? 0 : 1;
}
