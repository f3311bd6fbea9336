/*
 * Implements the file manager's NautilusFileInfo interface on a plain GObject, so that a provider
 * can be driven without the file manager. The answers come from the location and the two flags
 * given to qv_fake_file_info_new(); what the provider does to the item is recorded in the emblem
 * list and the invalidation counter, which two accessors hand to the test. Interface functions not
 * set in qv_fake_file_info_iface_init() have no implementation here.
 */
#include "finder/nautilus/tests/FakeFileInfo.h"

struct _QvFakeFileInfo
{
    GObject parent_instance;
    GFile *location;
    gboolean is_dir;
    gboolean gone;
    GPtrArray *emblems;
    guint invalidations;
};

static void qv_fake_file_info_iface_init (NautilusFileInfoInterface *iface);

G_DEFINE_TYPE_WITH_CODE (QvFakeFileInfo, qv_fake_file_info, G_TYPE_OBJECT,
                         G_IMPLEMENT_INTERFACE (NAUTILUS_TYPE_FILE_INFO, qv_fake_file_info_iface_init))

static GFile *
get_location (NautilusFileInfo *info)
{
    /* The caller releases the location it gets, as local_path_of() in the module does, so it needs
       a reference of its own. */
    return g_object_ref (QV_FAKE_FILE_INFO (info)->location);
}

static char *
get_uri (NautilusFileInfo *info)
{
    return g_file_get_uri (QV_FAKE_FILE_INFO (info)->location);
}

static gboolean
is_directory (NautilusFileInfo *info)
{
    return QV_FAKE_FILE_INFO (info)->is_dir;
}

static GFileType
get_file_type (NautilusFileInfo *info)
{
    return QV_FAKE_FILE_INFO (info)->is_dir ? G_FILE_TYPE_DIRECTORY : G_FILE_TYPE_REGULAR;
}

static gboolean
is_gone (NautilusFileInfo *info)
{
    return QV_FAKE_FILE_INFO (info)->gone;
}

static void
add_emblem (NautilusFileInfo *info, const char *emblem)
{
    g_ptr_array_add (QV_FAKE_FILE_INFO (info)->emblems, g_strdup (emblem));
}

static void
invalidate_extension_info (NautilusFileInfo *info)
{
    QvFakeFileInfo *self = QV_FAKE_FILE_INFO (info);
    /* Starts the list afresh for the next round of questions, while the counter keeps growing so
       that a waiting test can compare it with an earlier value. */
    g_ptr_array_set_size (self->emblems, 0);
    ++self->invalidations;
}

static void
qv_fake_file_info_iface_init (NautilusFileInfoInterface *iface)
{
    iface->get_location = get_location;
    iface->get_uri = get_uri;
    iface->is_directory = is_directory;
    iface->get_file_type = get_file_type;
    iface->is_gone = is_gone;
    iface->add_emblem = add_emblem;
    iface->invalidate_extension_info = invalidate_extension_info;
}

static void
qv_fake_file_info_finalize (GObject *object)
{
    QvFakeFileInfo *self = QV_FAKE_FILE_INFO (object);
    g_clear_object (&self->location);
    g_ptr_array_unref (self->emblems);
    G_OBJECT_CLASS (qv_fake_file_info_parent_class)->finalize (object);
}

static void
qv_fake_file_info_class_init (QvFakeFileInfoClass *klass)
{
    G_OBJECT_CLASS (klass)->finalize = qv_fake_file_info_finalize;
}

static void
qv_fake_file_info_init (QvFakeFileInfo *self)
{
    self->emblems = g_ptr_array_new_with_free_func (g_free);
}

QvFakeFileInfo *
qv_fake_file_info_new (const char *uri, gboolean is_dir, gboolean gone)
{
    QvFakeFileInfo *self = g_object_new (QV_TYPE_FAKE_FILE_INFO, NULL);
    self->location = g_file_new_for_uri (uri);
    self->is_dir = is_dir;
    self->gone = gone;
    return self;
}

const GPtrArray *
qv_fake_file_info_emblems (QvFakeFileInfo *file)
{
    /* Borrowed from the item, and emptied in place by an invalidation. */
    return file->emblems;
}

guint
qv_fake_file_info_invalidations (QvFakeFileInfo *file)
{
    return file->invalidations;
}
