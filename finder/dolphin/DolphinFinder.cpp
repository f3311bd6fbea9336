/*
 * Keeps a cache of sync folders and status up to date from a D-Bus signal and answers overlay and
 * menu questions from it without a round trip. Each accepted signal is unpacked into a heartbeat
 * and applied to the cache, and the paths this affects are announced through changed. Commands
 * travel the other way: send turns a selection into one window request or a series of JSON
 * commands, and call posts them without waiting. Before the first heartbeat the cache has no
 * folders to work with.
 */
#include "finder/dolphin/DolphinFinder.h"

#include "finder/core/CommandJson.h"
#include "finder/core/FinderContract.h"

#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QFileInfo>
#include <QVariantMap>

#include <sys/stat.h>

namespace fc = findercontract;

namespace {

// A command the tray application does not take within this limit is logged
// as not delivered.
constexpr int kCommandLimitMs = 10000;

// Passes the length along, so the text need not end in a null.
QString qs(std::string_view text) { return QString::fromUtf8(text.data(), int(text.size())); }

bool existsOnDisk(const std::string &path)
{
    // lstat looks at the link itself, so a symbolic link with a missing target still exists. Any
    // failure, such as a denied directory, counts as not existing.
    struct stat info;
    return ::lstat(path.c_str(), &info) == 0;
}

// Nested dictionaries arrive wrapped; this unwraps one level.
QVariantMap mapOf(const QVariant &value)
{
    // A missing key gives an invalid value, which ends up as an empty map, so lookups can be
    // chained without a check at each level.
    if (value.canConvert<QDBusArgument>())
        return qdbus_cast<QVariantMap>(value.value<QDBusArgument>());
    return value.toMap();
}

// A key that is absent leaves its field unset, which is different from a table that was sent but
// is empty.
StatusCache::Heartbeat heartbeatOf(const QVariantMap &userInfo)
{
    StatusCache::Heartbeat heartbeat;
    if (userInfo.contains(qs(fc::kAllPathsInSyncKey))) {
        SyncFolderTable::RemoteToLocal table;
        const QVariantMap entries = mapOf(userInfo.value(qs(fc::kAllPathsInSyncKey)));
        for (auto it = entries.begin(); it != entries.end(); ++it) {
            // Entries whose value is not a string are skipped, so one odd entry does not spoil the
            // rest of the table.
            if (it.value().type() == QVariant::String)
                table[it.key().toStdString()] = it.value().toString().toStdString();
        }
        heartbeat.allPathsInSync = table;
    }
    if (userInfo.contains(qs(fc::kStatusInfoKey))) {
        const QVariantMap status = mapOf(userInfo.value(qs(fc::kStatusInfoKey)));
        StatusCache::StatusInfo info;
        info.status = status.value(qs(fc::kStatusKey)).toString().toStdString();
        // Descends from status through info and uploading to paths. The local paths are the keys
        // of that last map; its values are not read.
        const QVariantMap uploading = mapOf(mapOf(status.value(qs(fc::kInfoKey))).value(qs(fc::kStatusUploading)));
        for (const QString &path : mapOf(uploading.value(qs(fc::kPathsKey))).keys())
            info.uploadingPaths.push_back(path.toStdString());
        heartbeat.statusInfo = info;
    }
    return heartbeat;
}

} // namespace

DolphinFinder::DolphinFinder(const QDBusConnection &bus, QObject *parent)
    : QObject(parent)
    , m_bus(bus)
    , m_listenerName(qs(fc::kListenerNamespace) + QStringLiteral(".Dolphin_%1").arg(QCoreApplication::applicationPid()))
    , m_cache(BadgeRules(existsOnDisk))
{
    // The empty sender name accepts the signal from any connection, and the argument match lets
    // through only those whose first argument is the refresh name.
    m_bus.connect(QString(), qs(fc::kNotificationPath), qs(fc::kNotificationInterface), qs(fc::kNotificationSignal),
                  QStringList{qs(fc::kRefreshSignal)}, QString(), this, SLOT(posted(QDBusMessage)));
    // Claimed after connecting, so a heartbeat posted because the name appeared finds the slot in
    // place.
    m_bus.registerService(m_listenerName);
}

DolphinFinder::~DolphinFinder()
{
    m_bus.unregisterService(m_listenerName);
}

void DolphinFinder::posted(const QDBusMessage &message)
{
    const QList<QVariant> arguments = message.arguments();
    // The arguments are the notification name, an object string and the dictionary. Other shapes
    // are dropped, which also keeps the index 2 below in range.
    if (arguments.size() != 3)
        return;
    QStringList changedPaths;
    for (const std::string &path : m_cache.apply(heartbeatOf(mapOf(arguments.at(2)))))
        changedPaths << QString::fromStdString(path);
    if (!changedPaths.isEmpty())
        emit changed(changedPaths);
}

QStringList DolphinFinder::overlays(const QString &path) const
{
    // A path without a badge and a path with the badge None are treated alike: no overlay.
    const Badge badge = m_cache.badgeFor(path.toStdString()).value_or(Badge::None);
    if (badge == Badge::None)
        return {};
    // The result must match an icon name. The identifier sync, for example, gives
    // emblem-quarndrive-vask-sync.
    return {QStringLiteral("emblem-quarndrive-vask-") + qs(badgeIdentifier(badge))};
}

std::vector<MenuCommand> DolphinFinder::commands(const std::vector<MenuRules::SelectedItem> &selection) const
{
    return MenuRules::commandsFor(selection, m_cache.table());
}

// The returned number counts calls posted, not calls delivered; a failed delivery shows up later
// in the log.
int DolphinFinder::send(MenuCommand command, const QStringList &paths)
{
    std::vector<std::string> local;
    for (const QString &path : paths)
        local.push_back(path.toStdString());
    if (menuNeedsWindow(command)) {
        // The tray application shows the window and carries the command out
        // once the user confirms; the call returns as soon as it is shown.
        const std::optional<WindowRequest> request = windowRequest(command, local);
        // An empty selection has no window request, so nothing is sent.
        if (!request)
            return 0;
        QStringList requested;
        for (const std::string &path : request->localPaths)
            requested << QString::fromStdString(path);
        // The whole list is a single argument, so two paths still make one call.
        call(qs(fc::kWindowsBusName), qs(fc::kWindowsPath), qs(fc::kWindowsInterface), qs(request->method),
             QVariant(requested));
        return 1;
    }
    // Here each command carries one remote path: stopping /R and /T makes two calls and returns 2.
    const std::vector<FinderCommand> commands = CommandJson::byRemotePath(remotePathMethod(command), local,
                                                                          m_cache.table());
    for (const FinderCommand &one : commands)
        call(qs(fc::kCommandsBusName), qs(fc::kCommandsPath), qs(fc::kCommandsInterface),
             QString::fromStdString(one.name), QString::fromStdString(one.json));
    return int(commands.size());
}

void DolphinFinder::call(const QString &busName, const QString &path, const QString &interface, const QString &method,
                         const QVariant &argument)
{
    QDBusMessage message = QDBusMessage::createMethodCall(busName, path, interface, method);
    message << argument;
    // The watcher belongs to this object and is freed with it if the reply is still pending.
    // Otherwise it frees itself in the handler, so finished calls do not pile up.
    auto *watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(message, kCommandLimitMs), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [method](QDBusPendingCallWatcher *done) {
        if (done->isError())
            qWarning("The tray application did not take %s: %s", qPrintable(method), qPrintable(done->error().message()));
        done->deleteLater();
    });
}
