// Loads the GNOME Files module as the file manager does (dlopen, its three
// entry points, a provider from its listed type) and drives its providers
// with fake items, a heartbeat posted on the session bus and a stand-in of
// the tray application's command object on that bus.

#include "finder/nautilus/tests/FakeFileInfo.h"

#include "finder/core/FinderContract.h"

#include <gio/gio.h>
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <unistd.h>

#include <fstream>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace fc = findercontract;

namespace {

constexpr guint kEventLimitSeconds = 20;

std::string text(std::string_view view) { return std::string(view); }

// GTypeModule is abstract and calls load and unload through its class. The library is opened by
// dlopen below, so these have nothing left to do but report success.
gboolean hostLoad(GTypeModule *) { return TRUE; }
void hostUnload(GTypeModule *) {}
void hostClassInit(gpointer klass, gpointer)
{
    G_TYPE_MODULE_CLASS(klass)->load = hostLoad;
    G_TYPE_MODULE_CLASS(klass)->unload = hostUnload;
}

// The module's entry points and the provider type it lists, loaded once.
GType providerType()
{
    // The static runs the lambda once per process, since QvHostModule and the provider type can be
    // registered just once while each test asks for the type.
    static const GType type = [] {
        // RTLD_NOW makes an unresolved symbol fail here rather than at the first call; RTLD_LOCAL
        // keeps the module's symbols out of other libraries' lookups. The library is not closed,
        // as the registered type's code lives in it.
        void *library = dlopen(QV_NAUTILUS_MODULE, RTLD_NOW | RTLD_LOCAL);
        if (!library)
            ADD_FAILURE() << dlerror();
        auto initialize = reinterpret_cast<void (*)(GTypeModule *)>(dlsym(library, "nautilus_module_initialize"));
        auto listTypes = reinterpret_cast<void (*)(const GType **, int *)>(dlsym(library, "nautilus_module_list_types"));
        const GType moduleType = g_type_register_static_simple(G_TYPE_TYPE_MODULE, "QvHostModule",
                                                               sizeof(GTypeModuleClass), hostClassInit,
                                                               sizeof(GTypeModule), nullptr, GTypeFlags(0));
        auto *module = G_TYPE_MODULE(g_object_new(moduleType, nullptr));
        // Nothing calls g_type_module_unuse, so the use count never falls to zero and the
        // provider's class stays loaded across the tests.
        g_type_module_use(module);
        initialize(module);
        const GType *types = nullptr;
        int count = 0;
        listTypes(&types, &count);
        // The module lists one type; another count becomes G_TYPE_INVALID, which SetUp() refuses.
        return count == 1 ? types[0] : G_TYPE_INVALID;
    }();
    return type;
}

// Runs the main context until done() holds; fails after a generous limit
// instead of hanging when the event never comes.
template <typename Done>
bool runUntil(Done done)
{
    bool expired = false;
    // The timer also wakes the blocking iteration below, which would otherwise sleep on when no
    // event comes.
    const guint guard = g_timeout_add_seconds(kEventLimitSeconds, [](gpointer flag) {
        *static_cast<bool *>(flag) = true;
        return G_SOURCE_REMOVE;
    }, &expired);
    // done() is tested first, so a condition that already holds returns without waiting, and again
    // after each dispatch. It has to depend on something the main context or the bus brings about.
    while (!done() && !expired)
        g_main_context_iteration(nullptr, TRUE);
    // An expired timer has removed itself. One still pending has to go, because it points at
    // expired on this stack frame.
    if (!expired)
        g_source_remove(guard);
    return !expired;
}

// g_bus_get() shares one connection per process, and the module uses that one. A connection of its
// own makes the test a separate peer, so signals and calls really pass through the bus.
GDBusConnection *privateSessionConnection()
{
    g_autofree char *address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    return g_dbus_connection_new_for_address_sync(
        address, GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT
                                      | G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, nullptr);
}

// One of the tray application's objects as the module reaches it: records
// each call's method and argument (the JSON text of a command, or the paths
// of a window request joined by "|").
class FakeTray
{
public:
    FakeTray(GDBusConnection *bus, std::string_view busName, std::string_view path, std::string_view interface,
             const std::vector<std::string_view> &methods, const std::string &signature)
        : m_bus(bus)
    {
        // GDBus checks incoming calls against this description: each method takes one argument of
        // the given signature, s for a command's JSON text or as for a window's paths.
        std::string xml = "<node><interface name='" + text(interface) + "'>";
        for (std::string_view name : methods)
            xml += "<method name='" + text(name) + "'><arg name='a' type='" + signature + "' direction='in'/></method>";
        xml += "</interface></node>";
        g_autoptr(GDBusNodeInfo) node = g_dbus_node_info_new_for_xml(xml.c_str(), nullptr);
        static const GDBusInterfaceVTable vtable = {&FakeTray::called, nullptr, nullptr, {}};
        // The object is registered before the name is requested, so a caller that sees the name
        // also finds the object.
        m_object = g_dbus_connection_register_object(m_bus, text(path).c_str(), node->interfaces[0], &vtable, this,
                                                     nullptr, nullptr);
        m_name = g_bus_own_name_on_connection(m_bus, text(busName).c_str(), G_BUS_NAME_OWNER_FLAGS_NONE,
                                              [](GDBusConnection *, const char *, gpointer self) {
                                                  static_cast<FakeTray *>(self)->m_owned = true;
                                              },
                                              nullptr, this, nullptr);
        // A call sent before the name is owned would not reach this object.
        runUntil([this] { return m_owned; });
    }
    ~FakeTray()
    {
        g_bus_unown_name(m_name);
        g_dbus_connection_unregister_object(m_bus, m_object);
    }

    std::vector<std::pair<std::string, std::string>> calls;

private:
    static void called(GDBusConnection *, const char *, const char *, const char *, const char *method,
                       GVariant *parameters, GDBusMethodInvocation *invocation, gpointer self)
    {
        g_autoptr(GVariant) argument = g_variant_get_child_value(parameters, 0);
        std::string recorded;
        if (g_variant_is_of_type(argument, G_VARIANT_TYPE_STRING)) {
            recorded = g_variant_get_string(argument, nullptr);
        } else {
            // g_variant_get_strv allocates just the array; the strings belong to argument, so
            // autofree suffices.
            g_autofree const char **paths = g_variant_get_strv(argument, nullptr);
            for (const char **path = paths; *path; ++path)
                recorded += (recorded.empty() ? "" : "|") + std::string(*path);
        }
        static_cast<FakeTray *>(self)->calls.emplace_back(method, recorded);
        // The empty reply completes the call; without it commandDelivered() in the module would
        // log a failure at its time limit.
        g_dbus_method_invocation_return_value(invocation, nullptr);
    }

    // Borrowed, so the connection has to outlive the fake.
    GDBusConnection *m_bus;
    guint m_object = 0;
    guint m_name = 0;
    bool m_owned = false;
};

class NautilusModuleTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_NE(providerType(), G_TYPE_INVALID);
        m_home = g_dir_make_tmp("qv-nautilus-XXXXXX", nullptr);
        // Sbc begins with the same letter as S without lying inside it, which shows whether
        // folders are matched by whole path parts and not by a bare string prefix. out lies beside
        // them both.
        for (const char *folder : {"S", "S/sub", "Sbc", "out"})
            g_mkdir_with_parents(path(folder).c_str(), 0700);
        for (const char *file : {"S/sub/f.txt", "Sbc/g.txt", "out/h.txt"})
            std::ofstream(path(file)) << "x";
        m_bus = privateSessionConnection();
        ASSERT_NE(m_bus, nullptr);
        m_provider = G_OBJECT(g_object_new(providerType(), nullptr));
        // The module listens once it owns its listener name.
        const std::string listener = text(fc::kListenerNamespace) + ".Nautilus_" + std::to_string(getpid());
        ASSERT_TRUE(runUntil([&] { return hasOwner(listener); }));
    }

    void TearDown() override
    {
        // Menu items and files go before the provider. The finalized files fire their weak
        // references while the provider's table still exists, which exercises forget_shown().
        for (NautilusMenuItem *item : m_menuItems)
            g_object_unref(item);
        for (auto &[name, file] : m_files)
            g_object_unref(file);
        g_clear_object(&m_provider);
        g_clear_object(&m_bus);
        g_autoptr(GFile) home = g_file_new_for_path(m_home.c_str());
        removeTree(home);
    }

    // Children go before their folder, as g_file_delete removes only an empty one. For a regular
    // file the enumerator is null and the loop is skipped.
    static void removeTree(GFile *file)
    {
        g_autoptr(GFileEnumerator) children = g_file_enumerate_children(
            file, G_FILE_ATTRIBUTE_STANDARD_NAME, G_FILE_QUERY_INFO_NOFOLLOW_SYMLINKS, nullptr, nullptr);
        GFile *child = nullptr;
        // The end of the folder is reported as success with a null child, hence the last test.
        // child is borrowed from the enumerator.
        while (children && g_file_enumerator_iterate(children, nullptr, &child, nullptr, nullptr) && child)
            removeTree(child);
        g_file_delete(file, nullptr, nullptr);
    }

    // An empty name stands for the temporary home itself, the parent of the synced folders.
    std::string path(const std::string &relative) const { return relative.empty() ? m_home : m_home + "/" + relative; }

    bool hasOwner(const std::string &name)
    {
        g_autoptr(GVariant) reply = g_dbus_connection_call_sync(
            m_bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "NameHasOwner",
            g_variant_new("(s)", name.c_str()), G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
        gboolean owned = FALSE;
        if (reply)
            g_variant_get(reply, "(b)", &owned);
        return owned;
    }

    // The fake item for a path below the temporary home, made once.
    QvFakeFileInfo *file(const std::string &relative, bool gone = false)
    {
        // One object per path for the whole test: the module compares file objects by identity,
        // and the invalidation counter sits on the object. gone and the folder test count only on
        // the first request for a path.
        auto [at, added] = m_files.try_emplace(relative, nullptr);
        if (added) {
            g_autoptr(GFile) location = g_file_new_for_path(path(relative).c_str());
            g_autofree char *uri = g_file_get_uri(location);
            at->second = qv_fake_file_info_new(uri, g_file_test(path(relative).c_str(), G_FILE_TEST_IS_DIR), gone);
        }
        return at->second;
    }

    // The emblems the provider gives the item now.
    std::vector<std::string> emblemsOf(const std::string &relative)
    {
        QvFakeFileInfo *item = file(relative);
        NautilusOperationHandle *handle = nullptr;
        // The module adds its emblem on each update, so the list is emptied first or earlier
        // answers would pile up. Asking also makes the module remember the item as shown, which
        // postHeartbeat() relies on.
        g_ptr_array_set_size(const_cast<GPtrArray *>(qv_fake_file_info_emblems(item)), 0);
        // The module answers at once, so the completion is never called.
        GClosure *completion = g_cclosure_new(G_CALLBACK(+[] {}), nullptr, nullptr);
        // A new closure is floating; ref and sink turn that into one owned reference, dropped
        // after the call.
        g_closure_ref(completion);
        g_closure_sink(completion);
        const NautilusOperationResult result = nautilus_info_provider_update_file_info(
            NAUTILUS_INFO_PROVIDER(m_provider), NAUTILUS_FILE_INFO(item), completion, &handle);
        g_closure_unref(completion);
        EXPECT_EQ(result, NAUTILUS_OPERATION_COMPLETE);
        std::vector<std::string> emblems;
        const GPtrArray *added = qv_fake_file_info_emblems(item);
        for (guint i = 0; i < added->len; ++i)
            emblems.emplace_back(static_cast<const char *>(added->pdata[i]));
        return emblems;
    }

    // Posts the heartbeat as the tray application does and waits until the
    // module has asked again for the item it must change (shown first, as
    // only items on screen are asked again).
    void postHeartbeat(GVariant *table, GVariant *status, const std::string &changedItem)
    {
        emblemsOf(changedItem);
        // Read before the signal goes out, so that an invalidation from an earlier heartbeat does
        // not end the wait.
        const guint before = qv_fake_file_info_invalidations(file(changedItem));
        GVariantBuilder info;
        g_variant_builder_init(&info, G_VARIANT_TYPE_VARDICT);
        if (table)
            g_variant_builder_add(&info, "{sv}", text(fc::kAllPathsInSyncKey).c_str(), table);
        if (status)
            g_variant_builder_add(&info, "{sv}", text(fc::kStatusInfoKey).c_str(), status);
        // The first string is what the module's subscription filters on; posted() does not read
        // the second. g_variant_new consumes the builder.
        GVariant *parameters = g_variant_new("(ssa{sv})", text(fc::kRefreshSignal).c_str(), "", &info);
        ASSERT_TRUE(g_dbus_connection_emit_signal(m_bus, nullptr, text(fc::kNotificationPath).c_str(),
                                                  text(fc::kNotificationInterface).c_str(),
                                                  text(fc::kNotificationSignal).c_str(), parameters, nullptr));
        // changedItem has to be one whose emblem this heartbeat changes, or the wait runs to its
        // limit and fails. The module reports the changed paths within one dispatch, so the whole
        // heartbeat is applied when this returns.
        ASSERT_TRUE(runUntil([&] { return qv_fake_file_info_invalidations(file(changedItem)) > before; }))
            << "no new emblem asked for " << changedItem;
    }

    // Returns a floating a{sv} that the heartbeat's builder takes over. Local folders are given
    // relative to the temporary home; an empty map gives an empty table, which is how a folder is
    // withdrawn.
    GVariant *table(const std::map<std::string, std::string> &remoteToLocal)
    {
        GVariantBuilder builder;
        g_variant_builder_init(&builder, G_VARIANT_TYPE_VARDICT);
        for (const auto &[remote, local] : remoteToLocal)
            g_variant_builder_add(&builder, "{sv}", remote.c_str(), g_variant_new_string(path(local).c_str()));
        return g_variant_builder_end(&builder);
    }

    // Builds the nesting parseStatus() walks: kStatusKey holds the name, and kInfoKey holds
    // kStatusUploading, which holds kPathsKey, a dictionary keyed by path. The value 1 is a
    // filler, since the module reads just the keys. With no uploads the levels are still sent,
    // with an empty dictionary at the bottom.
    GVariant *status(std::string_view name, const std::vector<std::string> &uploading = {})
    {
        GVariantBuilder paths;
        g_variant_builder_init(&paths, G_VARIANT_TYPE_VARDICT);
        for (const std::string &item : uploading)
            g_variant_builder_add(&paths, "{sv}", path(item).c_str(), g_variant_new_int32(1));
        GVariantBuilder upload;
        g_variant_builder_init(&upload, G_VARIANT_TYPE_VARDICT);
        g_variant_builder_add(&upload, "{sv}", text(fc::kPathsKey).c_str(), g_variant_builder_end(&paths));
        GVariantBuilder info;
        g_variant_builder_init(&info, G_VARIANT_TYPE_VARDICT);
        g_variant_builder_add(&info, "{sv}", text(fc::kStatusUploading).c_str(), g_variant_builder_end(&upload));
        GVariantBuilder status;
        g_variant_builder_init(&status, G_VARIANT_TYPE_VARDICT);
        g_variant_builder_add(&status, "{sv}", text(fc::kStatusKey).c_str(), g_variant_new_string(text(name).c_str()));
        g_variant_builder_add(&status, "{sv}", text(fc::kInfoKey).c_str(), g_variant_builder_end(&info));
        return g_variant_builder_end(&status);
    }

    struct MenuEntry
    {
        std::string name;
        std::string label;
        // Borrowed from m_menuItems, so it stays usable until TearDown().
        NautilusMenuItem *item;
    };

    // The module's submenu for a selection (empty when it offers no menu).
    std::vector<MenuEntry> menuFor(const std::vector<std::string> &selection)
    {
        GList *files = nullptr;
        for (const std::string &item : selection)
            files = g_list_append(files, file(item));
        GList *top = nautilus_menu_provider_get_file_items(NAUTILUS_MENU_PROVIDER(m_provider), files);
        g_list_free(files);
        std::vector<MenuEntry> entries;
        if (!top)
            return entries;
        EXPECT_EQ(g_list_length(top), 1u);
        g_autofree char *topLabel = nullptr;
        g_autoptr(NautilusMenu) submenu = nullptr;
        g_object_get(top->data, "label", &topLabel, "menu", &submenu, nullptr);
        EXPECT_STREQ(topLabel, "QuarnDrive");
        GList *items = submenu ? nautilus_menu_get_items(submenu) : nullptr;
        for (GList *l = items; l; l = l->next) {
            g_autofree char *name = nullptr;
            g_autofree char *label = nullptr;
            g_object_get(l->data, "name", &name, "label", &label, nullptr);
            // The extra reference lets a test activate the item after the menu has been freed
            // below.
            m_menuItems.push_back(NAUTILUS_MENU_ITEM(g_object_ref(l->data)));
            entries.push_back({name, label, m_menuItems.back()});
        }
        nautilus_menu_item_list_free(items);
        nautilus_menu_item_list_free(top);
        return entries;
    }

    std::vector<std::string> labels(const std::vector<MenuEntry> &entries)
    {
        std::vector<std::string> result;
        for (const MenuEntry &entry : entries)
            result.push_back(entry.label);
        return result;
    }

    std::string m_home;
    GDBusConnection *m_bus = nullptr;
    GObject *m_provider = nullptr;
    std::map<std::string, QvFakeFileInfo *> m_files;
    std::vector<NautilusMenuItem *> m_menuItems;
};


// Takes one folder through completed, uploading, completed and withdrawn, and asks for the emblems
// of items inside, beside and above it.
TEST_F(NautilusModuleTest, EmblemsFollowTheHeartbeat)
{
    const std::vector<std::string> items = {"", "S", "S/sub", "S/sub/f.txt", "S/gone.txt", "Sbc", "Sbc/g.txt", "out"};
    for (const std::string &item : items)
        EXPECT_TRUE(emblemsOf(item).empty()) << "before any heartbeat: " << item;

    postHeartbeat(table({{"/R", "S"}}), status(fc::kStatusCompleted), "S");
    const std::vector<std::string> none;
    const std::vector<std::string> sync = {"emblem-quarndrive-vask-sync"};
    const std::vector<std::string> upload = {"emblem-quarndrive-vask-upload"};
    const std::vector<std::string> root = {"emblem-quarndrive-vask-quarn"};
    const std::vector<std::pair<std::string, std::vector<std::string>>> synced = {
        {"", none}, {"S", root}, {"S/sub", sync}, {"S/sub/f.txt", sync}, {"S/gone.txt", none},
        {"Sbc", none}, {"Sbc/g.txt", none}, {"out", none}};
    // The root has an emblem of its own, its content the sync one. S/gone.txt would lie in S but
    // was never created, so existsOnDisk() fails and it gets none.
    for (const auto &[item, expected] : synced)
        EXPECT_EQ(emblemsOf(item), expected) << item;

    // One uploading file gives the upload emblem to itself and to S/sub above it, while the root
    // keeps its own.
    postHeartbeat(table({{"/R", "S"}}), status(fc::kStatusTransfer, {"S/sub/f.txt"}), "S/sub");
    const std::vector<std::pair<std::string, std::vector<std::string>>> uploading = {
        {"", none}, {"S", root}, {"S/sub", upload}, {"S/sub/f.txt", upload}, {"Sbc", none}};
    for (const auto &[item, expected] : uploading)
        EXPECT_EQ(emblemsOf(item), expected) << item;

    postHeartbeat(table({{"/R", "S"}}), status(fc::kStatusCompleted), "S/sub/f.txt");
    EXPECT_EQ(emblemsOf("S/sub"), sync);
    EXPECT_EQ(emblemsOf("S/sub/f.txt"), sync);

    // A heartbeat without the folder takes its emblems away.
    postHeartbeat(table({}), status(fc::kStatusCompleted), "S");
    EXPECT_EQ(emblemsOf("S"), none);
    EXPECT_EQ(emblemsOf("S/sub"), none);
}

TEST_F(NautilusModuleTest, MenuOffersTheCommandsTheSelectionAllows)
{
    postHeartbeat(table({{"/R", "S"}, {"/T", "Sbc"}}), status(fc::kStatusCompleted), "S");
    const std::vector<std::string> stop = {"Stop sync"};
    const std::vector<std::string> shareExclude = {"Share by email", "Exclude from sync"};
    const std::vector<std::string> none;
    const std::vector<std::pair<std::vector<std::string>, std::vector<std::string>>> cases = {
        {{"S"}, {"Share by email", "Stop sync"}},
        {{"S", "Sbc"}, stop},
        {{"S/sub"}, shareExclude},
        {{"S/sub/f.txt"}, {"Share by email"}},
        {{"S", "S/sub"}, none},
        {{"S/sub", "out"}, none},
        {{"out"}, {"Move to Space", "Copy to Space", "Start sync"}},
        {{"out/h.txt", "Sbc/g.txt"}, none},
        {{"out/h.txt"}, {"Move to Space", "Copy to Space"}},
        {{"S/gone"}, none},
    };
    // Made before the loop because menuFor() would otherwise create it as an item that still
    // exists.
    file("S/gone", true);
    // A root can be stopped, a folder inside excluded, and a folder outside started, which a file
    // outside cannot. Sharing is offered for a single synced item, and the selections that mix
    // kinds get nothing.
    for (const auto &[selection, expected] : cases)
        EXPECT_EQ(labels(menuFor(selection)), expected) << selection.front() << " and " << selection.size() - 1
                                                        << " more";
}

TEST_F(NautilusModuleTest, CommandsReachTheTrayApplication)
{
    // Declared first so that it is closed after both fakes, which borrow it.
    g_autoptr(GDBusConnection) trayBus = privateSessionConnection();
    FakeTray tray(trayBus, fc::kCommandsBusName, fc::kCommandsPath, fc::kCommandsInterface,
                  {fc::kStopSync, fc::kExcludeSync}, "s");
    FakeTray windows(trayBus, fc::kWindowsBusName, fc::kWindowsPath, fc::kWindowsInterface,
                     {fc::kShareByEmailWindow, fc::kMoveToSpaceWindow, fc::kCopyToSpaceWindow, fc::kStartSyncWindow},
                     "as");
    postHeartbeat(table({{"/R", "S"}, {"/T", "Sbc"}}), status(fc::kStatusCompleted), "S");

    const std::vector<MenuEntry> roots = menuFor({"S", "Sbc"});
    ASSERT_EQ(roots.size(), 1u);
    EXPECT_EQ(roots[0].name, "QSFP::QSFP-Stop-Sync");
    nautilus_menu_item_activate(roots[0].item);
    const std::vector<MenuEntry> folder = menuFor({"S/sub"});
    ASSERT_EQ(folder.size(), 2u);
    EXPECT_EQ(folder[1].name, "QSFP::QSFP-Exclude-Sync");
    nautilus_menu_item_activate(folder[1].item);

    // S/sub lies in S, which is synced to /R, so its remote path is /R plus /sub.
    const std::vector<std::pair<std::string, std::string>> expected = {
        {text(fc::kStopSync), R"({"remotePath":"/R"})"},
        {text(fc::kStopSync), R"({"remotePath":"/T"})"},
        {text(fc::kExcludeSync), R"({"remotePath":"/R/sub"})"},
    };
    // Waiting for at least the expected number and then comparing the lists shows surplus calls
    // that have arrived as a mismatch and does not wait out the limit.
    ASSERT_TRUE(runUntil([&] { return tray.calls.size() >= expected.size(); }));
    EXPECT_EQ(tray.calls, expected);

    // The commands that need a window ask the tray application to show it:
    // share and start for the first item, move and copy for all of them.
    nautilus_menu_item_activate(menuFor({"S/sub/f.txt"}).at(0).item);
    // The menu of out has three entries, move, copy and start, activated in that order; the calls
    // are recorded in the same order because they travel over one connection.
    for (const MenuEntry &entry : menuFor({"out"}))
        nautilus_menu_item_activate(entry.item);
    const std::vector<std::pair<std::string, std::string>> requested = {
        {text(fc::kShareByEmailWindow), path("S/sub/f.txt")},
        {text(fc::kMoveToSpaceWindow), path("out")},
        {text(fc::kCopyToSpaceWindow), path("out")},
        {text(fc::kStartSyncWindow), path("out")},
    };
    ASSERT_TRUE(runUntil([&] { return windows.calls.size() >= requested.size(); }));
    EXPECT_EQ(windows.calls, requested);
}

} // namespace
