// qv-screenshots DIR: renders every window and panel of the tray application
// in a set of fixture states, light and dark, as PNG files into DIR, without
// a desktop (run under the offscreen platform).
#include "core/util/QVNeoFileSizeFormatter.h"
#include "app/screenshots/BackupScreenshots.h"
#include "app/screenshots/BrowserScreenshots.h"
#include "app/screenshots/FileManagerScreenshots.h"
#include "app/screenshots/MenuScreenshots.h"
#include "app/screenshots/PreferencesScreenshots.h"
#include "app/screenshots/ScreenshotWriter.h"
#include "app/screenshots/SelectionScreenshots.h"
#include "app/screenshots/SpaceScreenshots.h"
#include "app/screenshots/WelcomeScreenshots.h"
#include "platform/cli/StandardOptions.h"

#include <QApplication>
#include <QTextStream>


namespace {
constexpr int kSizeFractionDigits = 2;
}

// Runs in a fixed order: standard options, application object, operand check, pictures, report. A
// failed picture does not end the run; it is listed at the end and turns the exit status to 1.
int main(int argc, char** argv)
{
    const platform::cli::ProgramDescription program{"qv-screenshots", "Renders every window and panel of the tray application, light and dark, as PNG files.",
        "Writes the files into DIR and prints their names; needs no desktop (QT_QPA_PLATFORM=offscreen).", "DIR"};
    // Answered before QApplication exists, so these options work even where no display platform
    // can be loaded.
    if (const std::optional<int> answered = platform::cli::answerStandardOptions(argc, argv, program))
        return *answered;
    QApplication app(argc, argv);
    // Comes after QApplication, which takes Qt's own options such as "-platform offscreen" out of
    // argc and argv; only what is left is checked as operands.
    if (const std::optional<int> refused = platform::cli::refuseOtherOperands(argc, program))
        return *refused;
    // Read only once the operand check has let the program go on. The bytes are decoded with the
    // locale's encoding.
    ScreenshotWriter writer(QString::fromLocal8Bit(argv[1]));
    QVNeoFileSizeFormatter formatter;
    formatter.setMaximumFractionDigits(kSizeFractionDigits);
    // Holds the formatter by reference, so the formatter has to outlive each use of this function.
    const SizeFormatter formatSize = [&formatter](double bytes) { return formatter.stringFromNumber(bytes); };
    for (ScreenshotWriter::Theme theme : {ScreenshotWriter::Theme::Light, ScreenshotWriter::Theme::Dark}) {
        // Set before the writers run, so that the windows they build start out in this theme.
        ScreenshotWriter::applyTheme(theme);
        writeMenuScreenshots(writer, theme, formatSize);
        writeWelcomeScreenshots(writer, theme);
        writeBackupScreenshots(writer, theme, formatSize);
        writeSelectionScreenshots(writer, theme);
        writePreferencesScreenshots(writer, theme);
        writeBrowserScreenshots(writer, theme);
        writeSpaceScreenshots(writer, theme, formatSize);
        writeFileManagerScreenshots(writer, theme);
    }
    QTextStream out(stdout);
    for (const QString& file : writer.written())
        out << file << '\n';
    for (const QString& file : writer.failed())
        out << "could not write " << file << '\n';
    return writer.failed().isEmpty() ? 0 : 1;
}
