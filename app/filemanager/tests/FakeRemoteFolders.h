#pragma once

#include "app/filemanager/QSFPRemoteFolders.h"

#include <QMap>

#include <functional>
#include <vector>

// Scripted folders of the file space: answers from the table at once, or
// holds the answers back until release() while `held` is set; folders in
// `silent` get no list, as from a service that does not answer.
class FakeRemoteFolders : public QSFPRemoteFolders {
public:
    // Remote folder -> full paths of the folders below it.
    QMap<QString, QStringList> tree;
    QStringList silent;
    bool held = false;
    // The folders asked for, in order.
    QStringList asked;

    void foldersOf(const QString& remoteFolder, Reply reply) override
    {
        asked << remoteFolder;
        Level level;
        if (!silent.contains(remoteFolder)) {
            level.answered = true;
            level.folders = tree.value(remoteFolder);
            for (const QString& folder : level.folders)
                level.hasSubfolders << !tree.value(folder).isEmpty();
        }
        if (held)
            m_held.push_back([reply, level] { reply(level); });
        else
            reply(level);
    }

    void release()
    {
        std::vector<std::function<void()>> answers;
        answers.swap(m_held);
        for (const auto& answer : answers)
            answer();
    }

private:
    std::vector<std::function<void()>> m_held;
};
