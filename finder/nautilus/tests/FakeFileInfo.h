#pragma once

/* A file-manager item as the module sees it: a local path, whether it is a
 * folder and still there, and a record of the emblems the module adds and
 * of its requests to be asked again. */

#include <nautilus-extension.h>

G_BEGIN_DECLS

#define QV_TYPE_FAKE_FILE_INFO (qv_fake_file_info_get_type ())
G_DECLARE_FINAL_TYPE (QvFakeFileInfo, qv_fake_file_info, QV, FAKE_FILE_INFO, GObject)

QvFakeFileInfo *qv_fake_file_info_new (const char *uri, gboolean is_dir, gboolean gone);
/* The emblems added since the last invalidation, in order. */
const GPtrArray *qv_fake_file_info_emblems (QvFakeFileInfo *file);
guint qv_fake_file_info_invalidations (QvFakeFileInfo *file);

G_END_DECLS
