#pragma once

#include <QString>
#include <QStringList>

// What the uninstaller removes for one user: fixed names inside the folders
// where the programs keep what they store (settings, data, caches), their
// systemd user units, their autostart entries and per-user bus activation
// files. Nothing is derived from a file's contents or from another program's
// answer, and nothing outside these names is touched: the folders a user
// backed up, synced or restored into stay.
struct RemovalPlan {
    // The user's folders, as platform::paths answers them (tests give a scratch home).
    struct Folders {
        QString preferences; // $XDG_CONFIG_HOME
        QString data;        // $XDG_DATA_HOME
        QString caches;      // $XDG_CACHE_HOME
        static Folders ofThisUser();
    };

    // The systemd user units of the agents (and of earlier releases), by name.
    QStringList units;
    // Paths to remove; a folder goes with everything in it, a link as a link.
    QStringList paths;

    static RemovalPlan forFolders(const Folders& folders);
};
