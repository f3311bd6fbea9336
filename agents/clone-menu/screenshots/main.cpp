// Renders the clone agent's menu with its "Tasks" submenu open, light and
// dark, as PNG files into the folder given (scripts/screenshots).
#include "agents/clone-menu/CloneAgentMenu.h"
#include "platform/cli/StandardOptions.h"

#include <QApplication>
#include <QDir>
#include <QPainter>
#include <QPalette>
#include <QPixmap>
#include <QStyle>
#include <QStyleFactory>

namespace {

// Qt derives the other roles from the button and window colours.
QPalette darkPalette() { return QPalette(QColor(0x3a, 0x3a, 0x3a), QColor(0x2b, 0x2b, 0x2b)); }

QList<CloneTaskData> fixtureTasks()
{
    QList<CloneTaskData> tasks;
    for (const char* name : {"Nightly system clone", "Photos to USB disk", "QuarnClone Task 1"}) {
        CloneTaskData task;
        // The id is the list's size before the append, which gives "0", "1" and "2".
        task.taskId = QString::number(tasks.size());
        task.task_name = QString::fromUtf8(name);
        tasks.append(task);
    }
    return tasks;
}

// Draws the menu and its submenu side by side into one picture. The palette is set for the whole
// application, so it has to come before the menu is built, and the next call replaces it.
QPixmap render(const QPalette& palette)
{
    QApplication::setPalette(palette);
    CloneAgentMenu menu;
    menu.setTasks(fixtureTasks());
    menu.setStartAtLogin(true);
    // Neither menu is ever shown, so their sizes are settled here before they are grabbed.
    menu.adjustSize();
    menu.tasksMenu()->adjustSize();
    const QPixmap main = menu.grab();
    const QPixmap tasks = menu.tasksMenu()->grab();
    QPixmap both(main.width() + tasks.width(), std::max(main.height(), tasks.height()));
    // A shade darker than the menus' window colour, so that their edges stand out.
    both.fill(palette.color(QPalette::Window).darker(110));
    QPainter painter(&both);
    painter.drawPixmap(0, 0, main);
    // Puts the submenu's top level with its entry in the main menu, as it would open on a desktop.
    painter.drawPixmap(main.width(), menu.actionGeometry(menu.tasksMenu()->menuAction()).top(), tasks);
    return both;
}

} // namespace

int main(int argc, char** argv)
{
    const platform::cli::ProgramDescription program{"qv-clone-agent-screenshot", "Renders the clone agent's menu, light and dark, as PNG files.",
        "Writes the files into DIR; needs no desktop (QT_QPA_PLATFORM=offscreen).", "DIR"};
    if (const std::optional<int> answered = platform::cli::answerStandardOptions(argc, argv, program))
        return *answered;
    QApplication application(argc, argv);
    // Has to come before argv[1] is read below, which relies on the operand being there.
    if (const std::optional<int> refused = platform::cli::refuseOtherOperands(argc, program))
        return *refused;
    QDir folder(QString::fromLocal8Bit(argv[1]));
    folder.mkpath(QStringLiteral("."));
    // Fusion draws from the palette and not from the desktop's theme, so the dark palette takes
    // effect and the pictures do not depend on the machine.
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    // Both results are taken before they are combined, so a failed light picture does not keep the
    // dark one from being written.
    const bool light = render(QApplication::style()->standardPalette()).save(folder.filePath("clone-agent-menu-light.png"));
    const bool dark = render(darkPalette()).save(folder.filePath("clone-agent-menu-dark.png"));
    return light && dark ? 0 : 1;
}
