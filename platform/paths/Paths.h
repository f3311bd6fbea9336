#pragma once

#include <QString>
#include <QStringList>

#include <sys/types.h>

// The one place that maps the folders the programs were specified with onto
// the XDG folders of a Linux desktop. Every answer is computed from the
// environment at the time of the call, so a test that points HOME and the
// XDG_* variables into a temporary folder moves all of them at once.
namespace platform::paths {

QString home();                // $HOME
QString applicationSupport();  // $XDG_DATA_HOME, default ~/.local/share
QString caches();              // $XDG_CACHE_HOME, default ~/.cache
QString preferences();         // $XDG_CONFIG_HOME, default ~/.config
QString state();               // $XDG_STATE_HOME, default ~/.local/state
QString documents();           // the user's documents folder (XDG user dirs)
QStringList documentsLocations();  // every folder that counts as documents, the writable one first
QString temporary();           // the system temporary folder (QDir::tempPath())

// A folder only this user can enter (mode 0700), created on first use:
// $XDG_RUNTIME_DIR/quarndrive-vask when a runtime folder exists, else
// <temporary>/quarndrive-vask-<uid>. A folder of that name that is a link,
// belongs to someone else or is open to others is refused (empty result).
QString privateTemporary();

// Creates a new file in privateTemporary() exclusively (O_EXCL, mode 0600)
// named <prefix><random><suffix>. Returns the open descriptor and sets *path,
// or -1 when it cannot be created.
int createPrivateTemporaryFile(const QString& prefix, const QString& suffix, QString* path);

// Creates a new folder (mode 0700) in privateTemporary() named <prefix><random>.
QString createPrivateTemporaryFolder(const QString& prefix);

// `count` random letters and digits, for new file names.
QString randomNameCharacters(qsizetype count);

// The process's file-creation mask, read without changing it.
mode_t currentUmask();

// Makes sure a folder exists, creating missing parents; true when it does.
// Folders it creates are private (mode 0700): they hold what the programs
// store for this user. Folders that exist already keep their mode.
bool ensureFolder(const QString& path);

} // namespace platform::paths
