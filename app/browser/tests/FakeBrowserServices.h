/*
 * Answers the window's requests from plain fields and records what it is asked to do, so a test
 * fills in the answers first and compares the lists afterwards. Replies run inside the requesting
 * call, which means an answer must be set before the window asks, and its effect is there when the
 * call returns. Recording a rename, delete, copy or move changes neither the snapshot nor the
 * server attributes. A test that needs the outcome reports the completed operation to the window
 * itself.
 */
#pragma once

#include "app/browser/QSNeoSpaceBrowserServices.h"

#include "core/snapshot/DirSnapshot.h"

#include <QHash>
#include <QPair>

// The browser's services without a sync service: a snapshot to hand out,
// the server's attributes of a few paths, every reply at once; the changes a
// user asks for are recorded.
class FakeBrowserServices : public QSNeoSpaceBrowserServices {
    Q_OBJECT
public:
    // The pointer is passed on at each load, so a replacement takes effect only if it is set
    // before the window loads.
    std::shared_ptr<const DirSnapshot> snapshot;
    // A path without an entry counts as missing on the server, which decides what a failed delete
    // does to the snapshot.
    QHash<QString, QVariantMap> serverAttributes;
    QHash<QString, QSNeoItemIcons::ItemState> states;

    QStringList opened;
    QList<QPair<QString, QString>> renames;
    // The path, and whether the item goes to the trash.
    QList<QPair<QString, bool>> deletes;
    QList<QPair<QString, QString>> copies;
    QList<QPair<QString, QString>> moves;
    QStringList dragged;
    QSFileEmailToken::AddressBook addressBook;
    // One list per request: the path, then "folder" or "file", then the addresses.
    QList<QStringList> shares;
    QStringList remembered;
    bool shareSucceeds = true;
    QHash<QString, QImage> previews;
    // Repeated requests for a path are recorded again, so the list also shows how often previews
    // were asked for.
    QStringList previewsAsked;
    int previewFolderChanges = 0;

    void loadRemoteSnapshot(Reply<std::shared_ptr<const DirSnapshot>> reply) override { reply(snapshot); }
    void remoteFileInfo(const QString& path, Reply<std::optional<QVariantMap>> reply) override
    {
        reply(serverAttributes.contains(path) ? std::optional(serverAttributes.value(path)) : std::nullopt);
    }
    void itemState(const QString& path, Reply<QSNeoItemIcons::ItemState> reply) override
    {
        QSNeoItemIcons::ItemState state = states.value(path);
        // An item without a prepared state counts as synced; a prepared state is returned exactly
        // as the test set it.
        if (!states.contains(path))
            state.synced = true;
        reply(state);
    }
    void openItem(const QString& path) override { opened << path; }
    void renameItem(const QString& oldPath, const QString& newPath) override { renames.append({oldPath, newPath}); }
    void deleteItem(const QString& path, bool toTrash) override { deletes.append({path, toTrash}); }
    void copyLocalItem(const QString& localPath, const QString& folder) override { copies.append({localPath, folder}); }
    void moveLocalItem(const QString& localPath, const QString& folder) override { moves.append({localPath, folder}); }
    void shareByEmail(const QString& path, bool isDirectory, const QStringList& emails, Reply<bool> reply) override
    {
        // Recorded before the reply and whatever its result, so a refused share appears in the
        // list too.
        shares.append(QStringList{path, isDirectory ? "folder" : "file"} + emails);
        reply(shareSucceeds);
    }
    QSFileEmailToken::AddressBook shareAddressBook() override { return addressBook; }
    void rememberShareRecipients(const QStringList& emails) override { remembered << emails; }
    std::optional<QImage> previewFor(const QString& path, const QDateTime& modified, const QSize& size) override
    {
        Q_UNUSED(modified) Q_UNUSED(size)
        previewsAsked << path;
        // No value means there is no preview yet. The test can emit previewReady later to play the
        // late arrival.
        return previews.contains(path) ? std::optional(previews.value(path)) : std::nullopt;
    }
    void previewFolderChanged() override { ++previewFolderChanges; }
    // Text files open in "Editor", images in "Viewer", nothing else in anything.
    browserkit::applications::Lookup applicationLookup() const override
    {
        // The lookup captures nothing and so does not depend on this object. The endings are
        // compared with case, so "a.TXT" would find no application.
        return [](const QString& name) -> std::optional<browserkit::applications::Application> {
            if (name.endsWith(".txt") || name.endsWith(".md"))
                return browserkit::applications::Application{"editor.desktop", "Editor", "accessories-text-editor"};
            if (name.endsWith(".png") || name.endsWith(".jpg"))
                return browserkit::applications::Application{"viewer.desktop", "Viewer", "image-x-generic"};
            return std::nullopt;
        };
    }
    QList<QUrl> dragOutUrls(const QStringList& paths, const DirSnapshot* snapshot) override
    {
        Q_UNUSED(snapshot)
        dragged << paths;
        // No URLs are offered, so a drag in the tests carries nothing for other programs from
        // here.
        return {};
    }
};
