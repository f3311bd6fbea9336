#pragma once

#include "services/sync/tests/FolderState.h"

#include <QByteArray>
#include <QString>

#include <set>

// The file space of the devserver's account as the server itself holds it,
// read from its data folder beside the running server (read-only): the tree
// below a remote folder and every version kept of its files. No call of the
// service lists the versions of every file, and reading the store leaves the
// change list and the request log as the clients made them.
class ServerFileSpace {
public:
    explicit ServerFileSpace(QString dataFolder);

    // The current contents of every file below the folder, and its folders.
    FolderState tree(const QString& remoteFolder) const;
    // The SHA-1 of every version of every file below the folder (the server's
    // trash left out: a user does not look for a lost edit there).
    std::set<QByteArray> versionDigests(const QString& remoteFolder) const;
    // An upload of the file has started and has not ended.
    bool isReceiving(const QString& remotePath) const;

    static QByteArray digestOf(const QByteArray& contents);

private:
    QByteArray blob(const QString& id) const;

    QString m_dataFolder;
};
