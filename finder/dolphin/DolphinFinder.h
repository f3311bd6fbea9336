#pragma once

#include "finder/core/MenuRules.h"
#include "finder/core/StatusCache.h"

#include <QDBusConnection>
#include <QObject>
#include <QStringList>

class QDBusMessage;

// What the Dolphin plug-ins know of the sync folders: the extension's
// library fed by the tray application's heartbeat on the bus (a listener
// name is owned so the heartbeat is posted), and the commands handed to the
// tray application as bus calls that nobody waits for. Use from the main
// thread; nothing here blocks Dolphin.
class DolphinFinder : public QObject
{
    Q_OBJECT
public:
    explicit DolphinFinder(const QDBusConnection &bus = QDBusConnection::sessionBus(), QObject *parent = nullptr);
    ~DolphinFinder() override;

    // The overlay icon names of a local item.
    QStringList overlays(const QString &path) const;
    // The commands to offer for a selection, in menu order.
    std::vector<MenuCommand> commands(const std::vector<MenuRules::SelectedItem> &selection) const;
    // Returns the number of calls sent.
    int send(MenuCommand command, const QStringList &paths);

signals:
    // Items whose overlays may have changed.
    void changed(const QStringList &paths);

private slots:
    void posted(const QDBusMessage &message);

private:
    void call(const QString &busName, const QString &path, const QString &interface, const QString &method,
              const QVariant &argument);

    QDBusConnection m_bus;
    QString m_listenerName;
    StatusCache m_cache;
};
