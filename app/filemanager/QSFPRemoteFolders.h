#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

// Where the remote-folder chooser gets the folders of the file space from:
// one level at a time, answered later on the UI thread, so a slow or absent
// sync service never holds the window up.
class QSFPRemoteFolders {
public:
    struct Level {
        // False when the service gave no list (absent, or not answering in time).
        bool answered = false;
        // Full remote paths of the folders that are not sync folders, in the service's order.
        QStringList folders;
        // Per folder: whether it holds folders of its own.
        QList<bool> hasSubfolders;
    };
    using Reply = std::function<void(const Level&)>;

    virtual ~QSFPRemoteFolders() = default;
    // Calls reply once, on the UI thread; a reply whose window is gone must do nothing.
    virtual void foldersOf(const QString& remoteFolder, Reply reply) = 0;
};
