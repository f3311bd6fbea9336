#pragma once

#include <QString>
#include <QStringList>

// The privileged step of the practice-data integration, seen from the tray
// application: whether the signed-in user can read the practice-data folders
// already, and otherwise running the helper that grants it through pkexec,
// with an argument list and no shell. The administrator's password is asked
// by the desktop's polkit agent; this application never sees it.
class QVPracticeDataAccess {
public:
    static inline const QString kHelperName = QStringLiteral("quarndrive-vask-practice-data-access");
    static inline const QString kPkexec = QStringLiteral("pkexec");

    // True when this user can read and enter the folders and pass through their parents.
    static bool isReadable(const QStringList& folders, const QStringList& parents);
    // pkexec's arguments: the helper, each folder as a tree, each parent once as a traverse folder.
    static QStringList pkexecArguments(const QString& helper, const QStringList& folders, const QStringList& parents);
    // The helper beside the installed programs.
    static QString installedHelper();
    // Runs the helper through pkexec and waits for it with the event loop
    // running; true when it granted everything.
    static bool grant(const QStringList& folders, const QStringList& parents);
};
