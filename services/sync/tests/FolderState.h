#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <map>
#include <set>

// What a synced folder holds, as the two-computer tests compare it: every
// file (hidden ones too) with its contents, and every folder, by path below
// the folder's root.
struct FolderState {
    std::map<QString, QByteArray> files;
    std::set<QString> folders;

    bool operator==(const FolderState&) const = default;

    // Reads a local folder (links are not followed).
    static FolderState readLocal(const QString& root);

    // One line per path that differs, naming the two sides.
    static QStringList differences(const FolderState& left, const QString& leftName, const FolderState& right,
                                   const QString& rightName);
};
