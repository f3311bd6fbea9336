// The clone agent "QuarnCloneAgent": the clone tool's tray icon, with the
// clone tasks and the commands that open the clone application, and a desktop
// notification for each clone event. One per user: a second start ends at once.
#include "agents/clone-common/CloneEvents.h"
#include "agents/clone-menu/CloneAgent.h"
#include "agents/clone-menu/CloneAgentMenu.h"

#include "core/clonetasks/CloneTaskStore.h"
#include "interfaces/Notifications.h"
#include "platform/bus/DistributedNotificationCenter.h"
#include "platform/cli/StandardOptions.h"
#include "platform/log/Log.h"
#include "platform/log/UncaughtException.h"
#include "platform/paths/Paths.h"
#include "platform/settings/SettingsDomain.h"
#include "platform/signals/QuitRequests.h"
#include "platform/systemd/SystemdUserUnits.h"
#include "platform/usernotify/UserNotificationCenter.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDir>
#include <QProcess>
#include <QSaveFile>
#include <QSystemTrayIcon>
#include <QTimer>

#include <chrono>

#if !defined(QV_INSTALL_BINDIR) || !defined(QV_INSTALL_LIBEXECDIR)
#error "the build must define QV_INSTALL_BINDIR and QV_INSTALL_LIBEXECDIR"
#endif

namespace {

// Owning this name on the session bus is what keeps the agent to one per user: main() registers it
// and ends when the registration fails.
const QString kBusName = QStringLiteral("com.veltranic.QuarnCloneAgent");
const QString kSettingsDomain = QStringLiteral("com.veltranic.QuarnCloneAgent");
// An unset value counts as on; a stored value that reads as false turns the start off. See
// deps.startAtLogin in main().
const QString kStartAtLoginKey = QStringLiteral("QRAgentStartAtLogin");
const QString kAutostartEntry = QStringLiteral("com.veltranic.QuarnCloneAgent.desktop");
const QString kApplicationProgram = QStringLiteral("quarndrive-clone");
const QString kIcon = QStringLiteral("com.veltranic.QuarnDrive-Vask");
// The clone application needs a moment to start before it hears a request.
constexpr std::chrono::seconds kApplicationStartDelay{1};

QString autostartPath() { return QDir(platform::paths::preferences()).filePath(QStringLiteral("autostart/") + kAutostartEntry); }

// The entry names this program by its path; removing it is what turns the start off.
void writeAutostartEntry(bool on)
{
    if (!on) {
        // The result is not looked at, since an entry that is already gone is the wanted state.
        QFile::remove(autostartPath());
        return;
    }
    // QSaveFile writes to a temporary file and commit() renames it over the entry, so a failed
    // write leaves the earlier entry as it was.
    QSaveFile entry(autostartPath());
    // The quotes around the program's path keep a path with spaces one word in Exec.
    const QByteArray text = "[Desktop Entry]\nType=Application\nName=QuarnDrive Clone Agent\nExec=\""
                            + QFile::encodeName(QCoreApplication::applicationFilePath())
                            + "\"\nIcon=" + kIcon.toUtf8() + "\nNoDisplay=true\nX-GNOME-Autostart-enabled=true\n";
    // The order matters: the folder has to exist before open(), and commit() comes last. A failure
    // at any step is only logged, and the agent runs on.
    if (!platform::paths::ensureFolder(QFileInfo(autostartPath()).path()) || !entry.open(QIODevice::WriteOnly)
        || entry.write(text) != text.size() || !entry.commit())
        QV_WARNING("%s could not be written", qPrintable(autostartPath()));
}

// Finds the clone application from this program's own place, so an install under another prefix
// still works. It climbs one level for each part of QV_INSTALL_LIBEXECDIR, then goes down into
// QV_INSTALL_BINDIR. With "lib/quarn", for example, one slash plus one makes two levels, from
// /usr/lib/quarn to /usr. Each slash counts as a level, so the value must be relative, with no
// slash at either end.
QString applicationPath()
{
    QDir prefix(QCoreApplication::applicationDirPath());
    for (int level = 0; level < QString::fromLatin1(QV_INSTALL_LIBEXECDIR).count(u'/') + 1; ++level)
        prefix.cdUp();
    return QDir(prefix.filePath(QStringLiteral(QV_INSTALL_BINDIR))).filePath(kApplicationProgram);
}

} // namespace

int main(int argc, char** argv)
{
    const platform::cli::ProgramDescription program{
        "QuarnCloneAgent",
        "The QuarnDrive Clone agent: a tray icon with the clone tasks, and a notification for each clone event.",
        "Started by the clone application and, when chosen, at login; one runs per user."};
    // Comes before QApplication is built, which needs a display; a call answered here does not.
    if (const std::optional<int> answered = platform::cli::answerStandardOptions(argc, argv, program))
        return *answered;
    platform::log::installUncaughtExceptionHandler();
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("QuarnCloneAgent"));
    // The agent lives in the tray, so closing a window must not end it.
    QApplication::setQuitOnLastWindowClosed(false);
    platform::QuitRequests quitRequests;
    QObject::connect(&quitRequests, &platform::QuitRequests::quitRequested, &application,
                     [](const QString&) { QApplication::quit(); });
    // A second agent ends here, before it opens the store or shows an icon, and with status 0, so
    // the extra start does not count as a failure.
    if (!QDBusConnection::sessionBus().registerService(kBusName)) {
        QV_LOG("Another clone agent runs for this user");
        return 0;
    }

    // The functions in deps hold references to the objects declared from here on. These have to be
    // declared before the agent, so that they are destroyed after it.
    CloneTaskStore store;
    store.open();
    platform::SettingsDomain settings(kSettingsDomain);
    platform::UserNotificationCenter userNotifications;
    auto& notifications = platform::DistributedNotificationCenter::defaultCenter();
    CloneAgentMenu menu;
    CloneAgent::Dependencies deps;
    deps.store = &store;
    deps.notify = [&userNotifications](const cloneeventtexts::Text& text) {
        userNotifications.deliver({text.title, text.body, {}});
    };
    // The application is started detached, so it lives on when the agent quits. The result tells
    // the agent whether there is anything to post a request to.
    deps.launchApplication = [] { return QProcess::startDetached(applicationPath(), {}); };
    // The timer delays the request without blocking the tray. The name is captured by value
    // because the inner function runs after this call has returned.
    deps.postToApplication = [&notifications](const QString& name) {
        QTimer::singleShot(kApplicationStartDelay, [&notifications, name] {
            notifications.postNotification(name, sharednotifications::kCloneAgentObject);
        });
    };
    // Nothing stored gives true, as does a stored true; a stored false gives false. toBool() alone
    // could not tell unset from off.
    deps.startAtLogin = [&settings] { return settings.value(kStartAtLoginKey).toBool() || !settings.value(kStartAtLoginKey).isValid(); };
    // Both change together: startAtLogin answers from the setting, while the desktop session acts
    // on the entry.
    deps.setStartAtLogin = [&settings](bool on) {
        settings.setValue(kStartAtLoginKey, on);
        writeAutostartEntry(on);
    };
    deps.stopScheduler = [] { platform::SystemdUserUnits().disableNow(CloneAgent::kSchedulerUnit); };
    // The zero timer lets the caller, such as a menu command, return before the application quits.
    deps.quit = [] { QTimer::singleShot(0, &QApplication::quit); };
    CloneAgent agent(&menu, deps);
    // Run at each start: the first time it turns the unset default into a stored true, and later
    // it rewrites the entry, so that Exec follows the program when its path has changed.
    deps.setStartAtLogin(deps.startAtLogin());

    // Takes the notification centre besides the system bus, because the scheduler posts a stopped
    // event of its own there when a volume is missing.
    CloneEvents events(QDBusConnection::systemBus(), notifications);
    using cloneeventtexts::Event;
    QObject::connect(&events, &CloneEvents::started, &agent, [&agent](const QVariantMap& i) { agent.cloneEvent(Event::Started, i); });
    QObject::connect(&events, &CloneEvents::completed, &agent, [&agent](const QVariantMap& i) { agent.cloneEvent(Event::Completed, i); });
    QObject::connect(&events, &CloneEvents::stopped, &agent, [&agent](const QVariantMap& i) { agent.cloneEvent(Event::Stopped, i); });
    QObject::connect(&events, &CloneEvents::failed, &agent, [&agent](const QVariantMap& i) { agent.cloneEvent(Event::Failed, i); });
    // The submenu shows the tasks as last loaded, so a change made by another program needs this
    // reload to appear.
    notifications.addObserver(sharednotifications::kCloneTasksChanged, QString(),
                              [&agent](const platform::Notification&) { agent.reloadTasks(); });

    // Falls back to the theme's general disk icon when the theme has no icon of that name; without
    // any icon the tray entry could not be seen.
    QSystemTrayIcon tray(QIcon::fromTheme(kIcon, QIcon::fromTheme(QStringLiteral("drive-harddisk"))));
    tray.setToolTip(QStringLiteral("QuarnDrive Clone"));
    // The tray icon does not own the menu. The menu is declared earlier and so outlives it.
    tray.setContextMenu(&menu);
    tray.show();
    return QApplication::exec();
}
