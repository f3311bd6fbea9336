// Renders the uninstaller's window as it asks and as it ends with a failure,
// light and dark, as PNG files into the folder given (scripts/screenshots).
#include "helpers/uninstaller/UninstallerWindow.h"
#include "platform/cli/StandardOptions.h"

#include <QApplication>
#include <QDir>
#include <QPalette>
#include <QPushButton>
#include <QSignalSpy>
#include <QStyle>
#include <QStyleFactory>

namespace {

// Qt derives the other roles from the button and window colours.
QPalette darkPalette() { return QPalette(QColor(0x3a, 0x3a, 0x3a), QColor(0x2b, 0x2b, 0x2b)); }

// A removal whose one step fails, so the window shows its end state with a failure.
Uninstaller fixture(std::function<void(const QString&)> progress)
{
    Uninstaller::Dependencies deps;
    deps.plan.units = {QStringLiteral("com.veltranic.VaskScheduler.service"), QStringLiteral("com.veltranic.Cadencer.service")};
    deps.endPrograms = [] { return QStringList(); };
    deps.accountName = [] { return QString(); };
    deps.removeKeychainItem = [](const QString&, const QString&) { return QString(); };
    deps.stopUnit = [](const QString& unit) { return unit != QStringLiteral("com.veltranic.Cadencer.service"); };
    deps.run = [](const QString&, const QStringList&, QByteArray*) { return 0; };
    deps.progress = std::move(progress);
    return Uninstaller(std::move(deps));
}

bool render(const QDir& folder, const QString& theme, const QPalette& palette)
{
    QApplication::setPalette(palette);
    UninstallerWindow window(fixture);
    window.show();
    bool saved = window.grab().save(folder.filePath("uninstaller-ask-" + theme + ".png"));
    QSignalSpy finished(&window, &UninstallerWindow::finished);
    window.findChild<QPushButton*>(QStringLiteral("yes"))->click();
    saved = finished.wait() && saved;
    return window.grab().save(folder.filePath("uninstaller-failed-" + theme + ".png")) && saved;
}

} // namespace

int main(int argc, char** argv)
{
    const platform::cli::ProgramDescription program{"qv-uninstaller-screenshot", "Renders the uninstaller's window, light and dark, as PNG files.",
        "Writes the files into DIR; needs no desktop (QT_QPA_PLATFORM=offscreen).", "DIR"};
    if (const std::optional<int> answered = platform::cli::answerStandardOptions(argc, argv, program))
        return *answered;
    QApplication application(argc, argv);
    if (const std::optional<int> refused = platform::cli::refuseOtherOperands(argc, program))
        return *refused;
    const QDir folder(QString::fromLocal8Bit(argv[1]));
    folder.mkpath(QStringLiteral("."));
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    const bool light = render(folder, QStringLiteral("light"), QApplication::style()->standardPalette());
    const bool dark = render(folder, QStringLiteral("dark"), darkPalette());
    return light && dark ? 0 : 1;
}
