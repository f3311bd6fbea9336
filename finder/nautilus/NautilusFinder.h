#pragma once

/* The part of the GNOME Files extension that knows the sync folders: a
 * C-callable layer over the extension's library, so the module itself stays
 * plain C and no Qt enters the file manager's process.
 *
 * It listens to the tray application's status heartbeat on the session bus
 * (and owns a listener name there so the heartbeat is posted at all) and
 * hands commands to the tray application as bus calls. Nothing here waits:
 * the bus is reached asynchronously, and a missing bus or tray application
 * just means no emblems and commands that are logged as not delivered.
 * Use from the thread whose main context was the default one at creation
 * (the file manager's main thread); callbacks arrive there. */

#include <glib.h>

G_BEGIN_DECLS

typedef struct QvNautilusFinder QvNautilusFinder;

/* Called with each item whose emblem may have changed after a heartbeat. */
typedef void (*QvFinderChangedFunc) (const char *path, gpointer user_data);

typedef struct
{
    const char *path;
    gboolean exists;
    gboolean is_dir;
} QvFinderSelected;

/* listener_suffix names this process below the listeners' namespace. */
QvNautilusFinder *qv_nautilus_finder_new (const char *listener_suffix, QvFinderChangedFunc changed,
                                          gpointer user_data);
void qv_nautilus_finder_free (QvNautilusFinder *finder);

/* The emblem icon name of a local item, or NULL for none. */
const char *qv_nautilus_finder_emblem (QvNautilusFinder *finder, const char *path);

/* The commands the menu offers for a selection, in menu order; writes at
 * most max of them and returns how many it wrote. */
int qv_nautilus_finder_commands (QvNautilusFinder *finder, const QvFinderSelected *items, int count, int *commands,
                                 int max);
const char *qv_nautilus_finder_command_title (int command);
/* A stable name for the command's menu item. */
const char *qv_nautilus_finder_command_key (int command);

/* Hands the command for these paths to the tray application without
 * waiting for it; returns the number of calls sent. */
int qv_nautilus_finder_send (QvNautilusFinder *finder, int command, const char *const *paths, int count);

G_END_DECLS
