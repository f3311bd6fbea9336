/*
 * Builds the context submenu for a selection of local items. It describes each selected path, asks
 * the finder which commands apply and adds one action for each, which hands the command and the
 * paths back to the finder when triggered.
 */
#include "finder/dolphin/QuarnActionPlugin.h"

#include "finder/dolphin/DolphinFinder.h"

#include <KFileItemListProperties>
#include <KPluginFactory>

#include <QAction>
#include <QFileInfo>
#include <QMenu>

// Makes the factory through which the host loads the plug-in; the moc include at the end of the
// file belongs to it.
K_PLUGIN_CLASS_WITH_JSON(QuarnActionPlugin, "quarndrive-vask-actions.json")

namespace {

const char kTopTitle[] = "QuarnDrive";

} // namespace

QuarnActionPlugin::QuarnActionPlugin(QObject *parent, const QVariantList &)
    : QuarnActionPlugin(nullptr, parent)
{
}

// A finder made here is a child of the plug-in and goes with it, while one passed in stays with
// the caller.
QuarnActionPlugin::QuarnActionPlugin(DolphinFinder *finder, QObject *parent)
    : KAbstractFileItemActionPlugin(parent)
    , m_finder(finder ? finder : new DolphinFinder(QDBusConnection::sessionBus(), this))
{
}

QList<QAction *> QuarnActionPlugin::actions(const KFileItemListProperties &fileItemInfos, QWidget *parentWidget)
{
    if (!fileItemInfos.isLocal())
        return {};
    std::vector<MenuRules::SelectedItem> selection;
    QStringList paths;
    for (const QUrl &url : fileItemInfos.urlList()) {
        const QString path = url.toLocalFile();
        const QFileInfo info(path);
        paths << path;
        // exists follows links, so a link with a missing target needs the second test to count as
        // present.
        selection.push_back({path.toStdString(), info.exists() || info.isSymLink(), info.isDir()});
    }
    const std::vector<MenuCommand> commands = m_finder->commands(selection);
    // An empty submenu would be a dead entry in the menu.
    if (commands.empty())
        return {};
    auto *menu = new QMenu(parentWidget);
    for (MenuCommand command : commands) {
        QAction *action = menu->addAction(QString::fromUtf8(menuTitle(command).data()));
        action->setObjectName(QString::fromUtf8(menuKey(command).data()));
        // The paths are captured by value because the action fires long after this function has
        // returned.
        connect(action, &QAction::triggered, this, [this, command, paths] { m_finder->send(command, paths); });
    }
    // setMenu does not take ownership, so the submenu relies on the parent widget to be freed.
    auto *top = new QAction(QString::fromLatin1(kTopTitle), parentWidget);
    top->setMenu(menu);
    return {top};
}

#include "QuarnActionPlugin.moc"
