/*
 * Turns status heartbeats from the session bus into emblem names, and menu commands into bus
 * calls. Creating a finder starts an asynchronous bus lookup; connected() hands the connection to
 * listen(), which subscribes to the heartbeat and then claims a listener name. From then on
 * posted() parses a signal, apply() feeds it to the status cache and reports the paths that come
 * back, and the C functions at the end answer emblem and menu questions from that same cache.
 * Commands go the other way through send(), which sends nothing until the connection is set.
 */
#include "finder/nautilus/NautilusFinder.h"

#include "finder/core/CommandJson.h"
#include "finder/core/FinderContract.h"
#include "finder/core/MenuRules.h"
#include "finder/core/StatusCache.h"

#include <gio/gio.h>
#include <sys/stat.h>

#include <array>
#include <string>
#include <vector>

namespace fc = findercontract;

namespace {

// A command the tray application does not take within this limit is logged
// as not delivered; the file manager never waits for it.
constexpr int kCommandLimitMs = 10000;

constexpr const char kLogDomain[] = "QuarnDrive-Vask";
constexpr const char kEmblemPrefix[] = "emblem-quarndrive-vask-";

// Commands cross the C interface as plain ints, and valid() takes this array's size, six, as their
// upper bound: 0 to 5 pass. A command added to MenuCommand has to be added here too, or the range
// check does not grow with it.
constexpr std::array kAllCommands = {MenuCommand::ShareByEmail, MenuCommand::StopSync,    MenuCommand::ExcludeSync,
                                     MenuCommand::MoveToSpace,  MenuCommand::CopyToSpace, MenuCommand::StartSync};

std::string text(std::string_view view) { return std::string(view); }

// lstat does not follow a symbolic link, so a link whose target is gone still counts as existing.
// An lstat failure for another reason, such as a folder that may not be searched, counts as not
// existing.
bool existsOnDisk(const std::string &path)
{
    struct stat info;
    return ::lstat(path.c_str(), &info) == 0;
}

// The dictionary under key, whether it was sent as a{sv} directly or boxed.
GVariant *lookupDict(GVariant *dict, std::string_view key)
{
    if (!dict)
        return nullptr;
    // A value of another type comes back as null, like an absent key. Otherwise the caller owns
    // the returned reference and has to unref it.
    GVariant *value = g_variant_lookup_value(dict, text(key).c_str(), G_VARIANT_TYPE_VARDICT);
    return value;
}

SyncFolderTable::RemoteToLocal parseTable(GVariant *table)
{
    SyncFolderTable::RemoteToLocal entries;
    GVariantIter iter;
    const char *remote = nullptr;
    GVariant *local = nullptr;
    g_variant_iter_init(&iter, table);
    while (g_variant_iter_next(&iter, "{&sv}", &remote, &local)) {
        if (g_variant_is_of_type(local, G_VARIANT_TYPE_STRING))
            entries[remote] = g_variant_get_string(local, nullptr);
        g_variant_unref(local);
    }
    return entries;
}

std::vector<std::string> dictKeys(GVariant *dict)
{
    std::vector<std::string> keys;
    GVariantIter iter;
    const char *key = nullptr;
    GVariant *value = nullptr;
    g_variant_iter_init(&iter, dict);
    while (g_variant_iter_next(&iter, "{&sv}", &key, &value)) {
        keys.emplace_back(key);
        g_variant_unref(value);
    }
    return keys;
}

// Walks kInfoKey, kStatusUploading and kPathsKey down to the dictionary whose keys are the
// uploading paths; its values are not used. lookupDict() passes a null level through, so an absent
// one leaves uploadingPaths as it was constructed.
StatusCache::StatusInfo parseStatus(GVariant *status)
{
    StatusCache::StatusInfo info;
    const char *name = nullptr;
    if (g_variant_lookup(status, text(fc::kStatusKey).c_str(), "&s", &name))
        info.status = name;
    GVariant *details = lookupDict(status, fc::kInfoKey);
    GVariant *uploading = lookupDict(details, fc::kStatusUploading);
    GVariant *paths = lookupDict(uploading, fc::kPathsKey);
    if (paths)
        info.uploadingPaths = dictKeys(paths);
    for (GVariant *level : {paths, uploading, details}) {
        if (level)
            g_variant_unref(level);
    }
    return info;
}

StatusCache::Heartbeat parseHeartbeat(GVariant *userInfo)
{
    StatusCache::Heartbeat heartbeat;
    if (GVariant *table = lookupDict(userInfo, fc::kAllPathsInSyncKey)) {
        heartbeat.allPathsInSync = parseTable(table);
        g_variant_unref(table);
    }
    if (GVariant *status = lookupDict(userInfo, fc::kStatusInfoKey)) {
        heartbeat.statusInfo = parseStatus(status);
        g_variant_unref(status);
    }
    return heartbeat;
}

std::string emblemName(Badge badge) { return kEmblemPrefix + text(badgeIdentifier(badge)); }

bool valid(int command) { return command >= 0 && command < int(kAllCommands.size()); }

// Runs when the reply, an error or the time limit arrives, possibly after the finder is deleted.
// It is therefore given no finder, just a copy of the method name, which it frees.
void commandDelivered(GObject *source, GAsyncResult *result, gpointer data)
{
    g_autofree char *method = static_cast<char *>(data);
    g_autoptr(GError) error = nullptr;
    g_autoptr(GVariant) reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
    if (!reply)
        g_log(kLogDomain, G_LOG_LEVEL_WARNING, "The tray application did not take %s: %s", method, error->message);
}

} // namespace

struct QvNautilusFinder
{
    QvNautilusFinder(const char *suffix, QvFinderChangedFunc changedFunc, gpointer data)
        : cache(BadgeRules(existsOnDisk))
        , listenerName(text(fc::kListenerNamespace) + "." + suffix)
        , changed(changedFunc)
        , userData(data)
        , cancellable(g_cancellable_new())
    {
        g_bus_get(G_BUS_TYPE_SESSION, cancellable, &QvNautilusFinder::connected, this);
    }

    ~QvNautilusFinder()
    {
        // Cancelling makes a lookup still under way end in connected() with the cancelled error,
        // where the pointer to this object is left alone. With no connection yet there is neither
        // a subscription nor a name to give up.
        g_cancellable_cancel(cancellable);
        g_object_unref(cancellable);
        if (!connection)
            return;
        g_dbus_connection_signal_unsubscribe(connection, subscription);
        g_bus_unown_name(nameOwner);
        g_object_unref(connection);
    }

    static void connected(GObject *, GAsyncResult *result, gpointer data)
    {
        g_autoptr(GError) error = nullptr;
        GDBusConnection *bus = g_bus_get_finish(result, &error);
        if (!bus) {
            // Cancelled means the finder is gone already: touch nothing.
            if (!g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED))
                g_log(kLogDomain, G_LOG_LEVEL_MESSAGE, "No session bus, so no sync emblems: %s", error->message);
            return;
        }
        static_cast<QvNautilusFinder *>(data)->listen(bus);
    }

    void listen(GDBusConnection *bus)
    {
        connection = bus;
        // The sender is null, so the signal is matched by interface, member, path and its first
        // argument; other notifications on the same path do not reach posted().
        subscription = g_dbus_connection_signal_subscribe(
            connection, nullptr, text(fc::kNotificationInterface).c_str(), text(fc::kNotificationSignal).c_str(),
            text(fc::kNotificationPath).c_str(), text(fc::kRefreshSignal).c_str(), G_DBUS_SIGNAL_FLAGS_NONE,
            &QvNautilusFinder::posted, this, nullptr);
        // Claimed after the subscription: whoever waits for this name to appear before posting
        // finds the match rule already in place.
        nameOwner = g_bus_own_name_on_connection(connection, listenerName.c_str(), G_BUS_NAME_OWNER_FLAGS_NONE,
                                                 nullptr, nullptr, nullptr, nullptr);
    }

    static void posted(GDBusConnection *, const char *, const char *, const char *, const char *,
                       GVariant *parameters, gpointer data)
    {
        if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(ssa{sv})")))
            return;
        g_autoptr(GVariant) userInfo = g_variant_get_child_value(parameters, 2);
        static_cast<QvNautilusFinder *>(data)->apply(parseHeartbeat(userInfo));
    }

    void apply(const StatusCache::Heartbeat &heartbeat)
    {
        // The cache has taken in the whole heartbeat before the first callback runs, so a callback
        // that asks for an emblem gets the new one. The path pointer holds just for the callback.
        for (const std::string &path : cache.apply(heartbeat))
            changed(path.c_str(), userData);
    }

    // Returns how many calls went out: 0 without a bus, 0 or 1 for a command that needs a window,
    // otherwise one per remote path. With /R synced to S and /T to Sbc, stopping both folders
    // makes two calls and returns 2.
    int send(MenuCommand command, const std::vector<std::string> &paths)
    {
        if (!connection) {
            g_log(kLogDomain, G_LOG_LEVEL_WARNING, "No session bus: %s not sent", menuKey(command).data());
            return 0;
        }
        if (menuNeedsWindow(command))
            return askForWindow(command, paths);
        const std::vector<FinderCommand> commands = CommandJson::byRemotePath(remotePathMethod(command), paths, cache.table());
        for (const FinderCommand &one : commands)
            call(fc::kCommandsBusName, fc::kCommandsPath, fc::kCommandsInterface, one.name,
                 g_variant_new("(s)", one.json.c_str()));
        return int(commands.size());
    }

    // The tray application shows the window and carries the command out
    // once the user confirms; the call returns as soon as it is shown.
    int askForWindow(MenuCommand command, const std::vector<std::string> &paths)
    {
        const std::optional<WindowRequest> request = windowRequest(command, paths);
        if (!request)
            return 0;
        GVariantBuilder list;
        g_variant_builder_init(&list, G_VARIANT_TYPE_STRING_ARRAY);
        for (const std::string &path : request->localPaths)
            g_variant_builder_add(&list, "s", path.c_str());
        call(fc::kWindowsBusName, fc::kWindowsPath, fc::kWindowsInterface, text(request->method),
             g_variant_new("(as)", &list));
        return 1;
    }

    void call(std::string_view busName, std::string_view path, std::string_view interface, const std::string &method,
              GVariant *parameters)
    {
        // The parameters arrive floating and are taken over by the call. No cancellable is passed,
        // so freeing the finder does not withdraw a command already sent; the duplicated name
        // belongs to commandDelivered().
        g_dbus_connection_call(connection, text(busName).c_str(), text(path).c_str(), text(interface).c_str(),
                               method.c_str(), parameters, nullptr, G_DBUS_CALL_FLAGS_NONE, kCommandLimitMs, nullptr,
                               commandDelivered, g_strdup(method.c_str()));
    }

    StatusCache cache;
    const std::string listenerName;
    const QvFinderChangedFunc changed;
    const gpointer userData;
    GCancellable *cancellable = nullptr;
    // Null until the bus is reached; subscription and nameOwner mean something only once it is
    // set.
    GDBusConnection *connection = nullptr;
    guint subscription = 0;
    guint nameOwner = 0;
    // The emblem names handed out, kept so the pointers stay valid.
    const std::array<std::string, 6> emblems = {emblemName(Badge::None),   emblemName(Badge::Update),
                                                emblemName(Badge::Sync),   emblemName(Badge::Error),
                                                emblemName(Badge::Upload), emblemName(Badge::Root)};
};

extern "C" {

// The suffix is copied into the listener name, so the caller may free it at once. No callback
// comes from within this call, since the bus lookup finishes in the main context.
QvNautilusFinder *qv_nautilus_finder_new(const char *listener_suffix, QvFinderChangedFunc changed, gpointer user_data)
{
    return new QvNautilusFinder(listener_suffix, changed, user_data);
}

void qv_nautilus_finder_free(QvNautilusFinder *finder) { delete finder; }

const char *qv_nautilus_finder_emblem(QvNautilusFinder *finder, const char *path)
{
    // No value: an item that is gone; the file manager drops it anyway.
    const Badge badge = finder->cache.badgeFor(path).value_or(Badge::None);
    // The badge's number is the index, so emblems has to list the names in the order of the Badge
    // values. The pointer lives as long as the finder.
    return badge == Badge::None ? nullptr : finder->emblems[size_t(badge)].c_str();
}

int qv_nautilus_finder_commands(QvNautilusFinder *finder, const QvFinderSelected *items, int count, int *commands,
                                int max)
{
    std::vector<MenuRules::SelectedItem> selection;
    for (int i = 0; i < count; ++i)
        selection.push_back({items[i].path, items[i].exists != FALSE, items[i].is_dir != FALSE});
    int written = 0;
    for (MenuCommand command : MenuRules::commandsFor(selection, finder->cache.table())) {
        if (written < max)
            commands[written++] = int(command);
    }
    return written;
}

const char *qv_nautilus_finder_command_title(int command)
{
    // data() goes out as a C string, so menuTitle() has to return text that is NUL-terminated and
    // outlives the call; the same holds for menuKey().
    return valid(command) ? menuTitle(MenuCommand(command)).data() : nullptr;
}

const char *qv_nautilus_finder_command_key(int command)
{
    return valid(command) ? menuKey(MenuCommand(command)).data() : nullptr;
}

int qv_nautilus_finder_send(QvNautilusFinder *finder, int command, const char *const *paths, int count)
{
    if (!valid(command))
        return 0;
    return finder->send(MenuCommand(command), std::vector<std::string>(paths, paths + count));
}

} // extern "C"
