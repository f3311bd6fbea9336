/* The GNOME Files front of the file-manager extension: emblems on the items
 * of sync folders and the sync commands in the items' menu. Everything it
 * knows comes from NautilusFinder; this file only speaks the file manager's
 * extension interfaces. */

#include "finder/nautilus/NautilusFinder.h"

#include <nautilus-extension.h>

#include <unistd.h>

#define QV_TYPE_NAUTILUS_PROVIDER (qv_nautilus_provider_get_type ())
G_DECLARE_FINAL_TYPE (QvNautilusProvider, qv_nautilus_provider, QV, NAUTILUS_PROVIDER, GObject)

enum { kMaxCommands = 8 };

static const char kTopItemName[] = "QSFP";
static const char kTopItemLabel[] = "QuarnDrive";
static const char kCommandKey[] = "qv-command";
static const char kPathsKey[] = "qv-paths";

struct _QvNautilusProvider
{
    GObject parent_instance;
    QvNautilusFinder *finder;
    /* Local path -> ShownItem: the file manager's info object shown for it
     * (not owned), so that a heartbeat can have just the changed items asked
     * again. */
    GHashTable *shown;
};

static void qv_nautilus_info_provider_init (NautilusInfoProviderInterface *iface);
static void qv_nautilus_menu_provider_init (NautilusMenuProviderInterface *iface);

G_DEFINE_DYNAMIC_TYPE_EXTENDED (QvNautilusProvider, qv_nautilus_provider, G_TYPE_OBJECT, G_TYPE_FLAG_FINAL,
                                G_IMPLEMENT_INTERFACE_DYNAMIC (NAUTILUS_TYPE_INFO_PROVIDER,
                                                               qv_nautilus_info_provider_init)
                                G_IMPLEMENT_INTERFACE_DYNAMIC (NAUTILUS_TYPE_MENU_PROVIDER,
                                                               qv_nautilus_menu_provider_init))

static GType provider_types[1];

static char *
local_path_of (NautilusFileInfo *file)
{
    g_autoptr (GFile) location = nautilus_file_info_get_location (file);
    return location ? g_file_get_path (location) : NULL;
}

/* One entry of the shown items; it leaves the table when its object is
 * finalized. */
typedef struct
{
    GHashTable *shown;
    /* Owned, and at the same time the entry's key in the table, which therefore has no key
       destructor. */
    char *path;
    NautilusFileInfo *file;
} ShownItem;

/* The weak reference is used up when this runs, so it is not removed again. Removing the entry
   frees item through free_shown(); nothing may read it afterwards. */
static void
forget_shown (gpointer data, GObject *finalized)
{
    ShownItem *item = data;
    (void) finalized;
    g_hash_table_remove (item->shown, item->path);
}

/* For an entry whose file object is still alive. Freeing an entry without this step would leave
   the object calling forget_shown() with freed memory. */
static void
stop_watching (gpointer data)
{
    ShownItem *item = data;
    g_object_weak_unref (G_OBJECT (item->file), forget_shown, item);
}

/* Leaves the weak reference alone, because it also runs from forget_shown(), when the object is
   already going away. */
static void
free_shown (gpointer data)
{
    ShownItem *item = data;
    g_free (item->path);
    g_free (item);
}

static void
remember_shown (QvNautilusProvider *self, const char *path, NautilusFileInfo *file)
{
    ShownItem *known = g_hash_table_lookup (self->shown, path);
    /* The file manager asks about the same object again after an invalidation; a second weak
       reference for one entry would fire after the first had freed it. */
    if (known && known->file == file)
        return;
    if (known) {
        /* The old entry leaves before the new one comes. Inserting over it would keep the old key
           pointer, which free_shown() releases together with the old value. */
        stop_watching (known);
        g_hash_table_remove (self->shown, path);
    }
    ShownItem *item = g_new (ShownItem, 1);
    item->shown = self->shown;
    item->path = g_strdup (path);
    item->file = file;
    g_hash_table_insert (self->shown, item->path, item);
    g_object_weak_ref (G_OBJECT (file), forget_shown, item);
}

static void
item_changed (const char *path, gpointer data)
{
    QvNautilusProvider *self = data;
    /* A heartbeat can name paths that are not shown; those are ignored. For the others the file
       manager drops what the extension told it and calls update_file_info() again. */
    ShownItem *item = g_hash_table_lookup (self->shown, path);
    if (item)
        nautilus_file_info_invalidate_extension_info (item->file);
}

static NautilusOperationResult
update_file_info (NautilusInfoProvider *provider, NautilusFileInfo *file, GClosure *update_complete,
                  NautilusOperationHandle **handle)
{
    QvNautilusProvider *self = QV_NAUTILUS_PROVIDER (provider);
    g_autofree char *path = local_path_of (file);
    (void) update_complete;
    (void) handle;
    if (!path)
        return NAUTILUS_OPERATION_COMPLETE;
    /* Recorded even when there is no emblem now, so that a later heartbeat can bring one. */
    remember_shown (self, path, file);
    const char *emblem = qv_nautilus_finder_emblem (self->finder, path);
    if (emblem)
        nautilus_file_info_add_emblem (file, emblem);
    return NAUTILUS_OPERATION_COMPLETE;
}

static void
cancel_update (NautilusInfoProvider *provider, NautilusOperationHandle *handle)
{
    /* Every answer is given at once, so nothing is ever pending. */
    (void) provider;
    (void) handle;
}

static void
command_activated (NautilusMenuItem *item, gpointer data)
{
    QvNautilusProvider *self = data;
    const int command = GPOINTER_TO_INT (g_object_get_data (G_OBJECT (item), kCommandKey));
    const char *const *paths = g_object_get_data (G_OBJECT (item), kPathsKey);
    qv_nautilus_finder_send (self->finder, command, paths, (int) g_strv_length ((char **) paths));
}

/* The selection's local paths; NULL when an item is not a local file,
 * which the extension has nothing to offer for. */
static GStrv
selection_paths (GList *files, QvFinderSelected *items, int count)
{
    g_autoptr (GStrvBuilder) builder = g_strv_builder_new ();
    int i = 0;
    for (GList *l = files; l; l = l->next, ++i) {
        NautilusFileInfo *file = l->data;
        g_autofree char *path = local_path_of (file);
        if (!path)
            return NULL;
        g_strv_builder_add (builder, path);
        items[i].exists = !nautilus_file_info_is_gone (file);
        items[i].is_dir = nautilus_file_info_is_directory (file);
    }
    /* The path pointers are filled in only now that the array is final. They are borrowed from it,
       so items may be used just as long as paths lives. */
    GStrv paths = g_strv_builder_end (builder);
    for (i = 0; i < count; ++i)
        items[i].path = paths[i];
    return paths;
}

/* The item carries its own command number and copy of the paths, because get_file_items() frees
   its array before the user can click. Names follow the pattern QSFP::QSFP-Stop-Sync. */
static NautilusMenuItem *
command_item (QvNautilusProvider *self, int command, const char *const *paths)
{
    g_autofree char *name = g_strconcat (kTopItemName, "::", qv_nautilus_finder_command_key (command), NULL);
    NautilusMenuItem *item
        = nautilus_menu_item_new (name, qv_nautilus_finder_command_title (command), NULL, NULL);
    g_object_set_data (G_OBJECT (item), kCommandKey, GINT_TO_POINTER (command));
    g_object_set_data_full (G_OBJECT (item), kPathsKey, g_strdupv ((char **) paths), (GDestroyNotify) g_strfreev);
    /* Tied to self: the handler goes away when the provider is finalized, so an item that outlives
       it activates nothing. */
    g_signal_connect_object (item, "activate", G_CALLBACK (command_activated), self, 0);
    return item;
}

static GList *
get_file_items (NautilusMenuProvider *provider, GList *files)
{
    QvNautilusProvider *self = QV_NAUTILUS_PROVIDER (provider);
    const int count = (int) g_list_length (files);
    if (count == 0)
        return NULL;
    g_autofree QvFinderSelected *items = g_new0 (QvFinderSelected, count);
    g_auto (GStrv) paths = selection_paths (files, items, count);
    if (!paths)
        return NULL;
    /* Eight places are enough for the six commands NautilusFinder accepts, so none is cut off. */
    int commands[kMaxCommands];
    const int offered = qv_nautilus_finder_commands (self->finder, items, count, commands, kMaxCommands);
    /* An empty submenu would be a dead entry in the menu. */
    if (offered == 0)
        return NULL;
    NautilusMenuItem *top = nautilus_menu_item_new (kTopItemName, kTopItemLabel, NULL, NULL);
    g_autoptr (NautilusMenu) submenu = nautilus_menu_new ();
    /* submenu and the items below are let go by their autoptrs; the menu keeps references of its
       own. top is handed to the caller with the list. */
    nautilus_menu_item_set_submenu (top, submenu);
    for (int i = 0; i < offered; ++i) {
        g_autoptr (NautilusMenuItem) item = command_item (self, commands[i], (const char *const *) paths);
        nautilus_menu_append_item (submenu, item);
    }
    return g_list_append (NULL, top);
}

static void
qv_nautilus_info_provider_init (NautilusInfoProviderInterface *iface)
{
    iface->update_file_info = update_file_info;
    iface->cancel_update = cancel_update;
}

static void
qv_nautilus_menu_provider_init (NautilusMenuProviderInterface *iface)
{
    iface->get_file_items = get_file_items;
}

static void
qv_nautilus_provider_init (QvNautilusProvider *self)
{
    /* The process id keeps the listener names of several file-manager processes apart. */
    g_autofree char *suffix = g_strdup_printf ("Nautilus_%ld", (long) getpid ());
    self->shown = g_hash_table_new_full (g_str_hash, g_str_equal, NULL, free_shown);
    self->finder = qv_nautilus_finder_new (suffix, item_changed, self);
}

static void
qv_nautilus_provider_finalize (GObject *object)
{
    QvNautilusProvider *self = QV_NAUTILUS_PROVIDER (object);
    GHashTableIter iter;
    gpointer item;
    /* The order matters. Freeing the finder first ends the heartbeats, so item_changed() is not
       called on a provider being torn down. Then the weak references go, since file objects may
       outlive the table, and only then the table with its entries. */
    qv_nautilus_finder_free (self->finder);
    g_hash_table_iter_init (&iter, self->shown);
    while (g_hash_table_iter_next (&iter, NULL, &item))
        stop_watching (item);
    g_hash_table_destroy (self->shown);
    G_OBJECT_CLASS (qv_nautilus_provider_parent_class)->finalize (object);
}

static void
qv_nautilus_provider_class_init (QvNautilusProviderClass *klass)
{
    G_OBJECT_CLASS (klass)->finalize = qv_nautilus_provider_finalize;
}

/* Required by the dynamic type macro; the class holds nothing to release. */
static void
qv_nautilus_provider_class_finalize (QvNautilusProviderClass *klass)
{
    (void) klass;
}

G_MODULE_EXPORT void
nautilus_module_initialize (GTypeModule *module)
{
    /* Registers the type for this module; QV_TYPE_NAUTILUS_PROVIDER yields its id only afterwards,
       so the two lines cannot be swapped. */
    qv_nautilus_provider_register_type (module);
    provider_types[0] = QV_TYPE_NAUTILUS_PROVIDER;
}

G_MODULE_EXPORT void
nautilus_module_shutdown (void)
{
}

G_MODULE_EXPORT void
nautilus_module_list_types (const GType **types, int *num_types)
{
    *types = provider_types;
    *num_types = G_N_ELEMENTS (provider_types);
}
