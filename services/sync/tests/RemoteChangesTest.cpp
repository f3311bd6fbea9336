// The server's change list brought down to the local sync folders: what each
// kind of entry does in a real temporary tree (the user's Trash included),
// what is refused, and the notification that carries the list on.
#include "services/sync/tests/SyncServiceFixture.h"

#include "services/sync/RemoteChangeApplier.h"

#include "core/server/QSSServer.h"

#include <QDateTime>
#include <QFile>
#include <QRegularExpression>
#include <QStandardPaths>

namespace {

struct ChangeCase {
    const char* name;
    QVariantList changes;
    QStringList present;     // below the home after the changes
    QStringList absent;      // gone from below the home
    QStringList trashed;     // names in the user's Trash
    QStringList scheduled;   // the engine's operations, "<type>,<direction> <path> -> <home-relative local path>"
};

QVariantMap change(const QString& type, const QString& path, const QString& additionalPath = QString())
{
    const QVariantMap metadata{{"directory", type == "mkdir"}, {"symlink", false}, {"mtime", 1600000000}, {"size", 8}};
    QVariantMap entry{{"type", type}, {"path", path}, {"metadata", metadata}};
    if (!additionalPath.isNull())
        entry.insert("additional_path", additionalPath);
    return entry;
}

class RemoteChanges : public SyncServiceFixture, public ::testing::WithParamInterface<ChangeCase> {
protected:
    void SetUp() override
    {
        // "/Trashcan" is a sync folder of its own: it is never the remote trash.
        setFolders({{"/Sync", local("Sync")}, {"/Trashcan", local("Trashcan")}});
        for (const char* file : {"Sync/a.txt", "Sync/sub/b.txt", "Trashcan/c.txt", "Outside/secret.txt"})
            write(file);
        ASSERT_TRUE(QFile::link(local("Outside"), local("Sync/link")));
        start();
        engine->addRemoteExclusionPath("/Sync/skipped");
        // The server's a.txt is the one here.
        const QDateTime modified = QDateTime::fromSecsSinceEpoch(1600000000);
        QFile here(local("Sync/a.txt"));
        ASSERT_TRUE(here.open(QIODevice::ReadWrite) && here.setFileTime(modified, QFileDevice::FileModificationTime));
        here.close();
        QMutexLocker lock(&engine->mutex);
        // Every file is as the last transfer left it.
        for (const char* file : {"Sync/a.txt", "Sync/sub/b.txt", "Trashcan/c.txt"})
            engine->mtimes.insert(local(file), double(QFileInfo(local(file)).lastModified().toSecsSinceEpoch()));
        engine->remoteSnapshot->addItemAtPath("/Sync", {{NSFileType, NSFileTypeDirectory}});
        engine->remoteSnapshot->addItemAtPath("/Sync/sub", {{NSFileType, NSFileTypeDirectory}});
        engine->remoteSnapshot->addItemAtPath("/Sync/sub/b.txt", {{NSFileType, NSFileTypeRegular}, {NSFileSize, qint64(8)}});
        engine->remoteSnapshot->addItemAtPath("/Sync/a.txt", {{NSFileType, NSFileTypeRegular}, {NSFileSize, qint64(8)},
                                                              {NSFileModificationDate, modified}});
        engine->operations.clear();
    }

    void write(const QString& relative)
    {
        QDir().mkpath(QFileInfo(local(relative)).path());
        QFile file(local(relative));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("contents");
    }

    static QString trashFolder()
    {
        return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + "/Trash/files";
    }

    // The engine patches its tree with the list before the service hears of it.
    void hearOf(const QVariantList& changes)
    {
        {
            QMutexLocker lock(&engine->mutex);
            engine->remoteSnapshot->updateWithArray(changes, QVariant());
        }
        service->remoteSnapshotChanged(changes);
    }

    // This computer renames Sync/sub to Sync/renamed; the rename is on its
    // way to the server and not made there yet.
    void renameSubHere()
    {
        auto rename = QVSyncOperation::create(QVSyncOperation::kTypeRename, QVSyncOperation::kDirectionUpload);
        rename->setPath("/Sync/sub");
        rename->setAdditionalPath("/Sync/renamed");
        ASSERT_TRUE(QDir().rename(local("Sync/sub"), local("Sync/renamed")));
        service->syncClientDidStartOperation(nullptr, rename.get());
    }

    // What an applier of bare dependencies did: the operations it scheduled
    // ("<path> -> <additional path>") and what it sent to the Trash (removed
    // for real), with the edits whose upload waits for a move.
    struct Recorded {
        QStringList scheduled;
        QStringList trashed;
        QStringList awaiting;
    };

    // Dependencies over the temporary tree alone, the server holding what `held` says.
    RemoteChangeApplier::Dependencies bareDependencies(Recorded* recorded, std::function<bool(const QString&)> held)
    {
        RemoteChangeApplier::Dependencies dependencies;
        dependencies.localPathOf = [this](const QString& remotePath) -> std::optional<QString> {
            if (!remotePath.startsWith(QStringLiteral("/Sync")))
                return std::nullopt;
            return local("Sync" + remotePath.mid(QStringLiteral("/Sync").size()));
        };
        dependencies.localRootOf = [this](const QString&) { return std::optional<QString>(local("Sync")); };
        dependencies.schedule = [recorded](const std::shared_ptr<QVSyncOperation>& operation) {
            recorded->scheduled << QStringLiteral("%1 -> %2").arg(operation->path(), operation->additionalPath());
        };
        dependencies.moveToTrash = [recorded](const QString& localPath) {
            recorded->trashed << localPath;
            return QFile::remove(localPath) || QDir(localPath).removeRecursively();
        };
        dependencies.heldOnServer = std::move(held);
        dependencies.editsAwaitingMove = [recorded](const QString& from) {
            QStringList taken;
            for (const QString& path : std::exchange(recorded->awaiting, {}))
                (path.startsWith(from) ? taken : recorded->awaiting) << path;
            return taken;
        };
        return dependencies;
    }

    QStringList scheduledHere() const
    {
        QStringList lines = engine->scheduled();
        for (QString& line : lines)
            line.replace(home.path() + '/', QString());
        return lines;
    }
};

TEST_P(RemoteChanges, LeaveTheirLocalEffects)
{
    const ChangeCase& c = GetParam();
    hearOf(c.changes);
    for (const QString& path : c.present)
        EXPECT_TRUE(QFileInfo::exists(local(path))) << c.name << ": " << qPrintable(path) << " is missing";
    for (const QString& path : c.absent)
        EXPECT_FALSE(QFileInfo::exists(local(path))) << c.name << ": " << qPrintable(path) << " is still there";
    for (const QString& name : c.trashed)
        EXPECT_TRUE(QFileInfo::exists(trashFolder() + '/' + name)) << c.name << ": " << qPrintable(name) << " is not in the Trash";
    if (c.trashed.isEmpty()) {
        EXPECT_FALSE(QFileInfo::exists(trashFolder())) << c.name << ": something went to the Trash";
    }
    EXPECT_EQ(scheduledHere(), c.scheduled) << c.name;
}

INSTANTIATE_TEST_SUITE_P(
    Entries, RemoteChanges,
    ::testing::Values(
        ChangeCase{"delete", {change("delete", "/Sync/a.txt")}, {}, {"Sync/a.txt"}, {"a.txt"}, {}},
        ChangeCase{"delete of a folder", {change("delete", "/Sync/sub")}, {}, {"Sync/sub"}, {"sub"}, {}},
        ChangeCase{"move into the trash", {change("move", "/Sync/a.txt", "/Trash/a.txt")}, {}, {"Sync/a.txt"}, {"a.txt"}, {}},
        ChangeCase{"move into a folder that only begins like the trash",
                   {change("move", "/Sync/a.txt", "/Trashcan/a.txt")}, {"Trashcan/a.txt"}, {"Sync/a.txt"}, {}, {}},
        ChangeCase{"move into a sub-folder", {change("move", "/Sync/a.txt", "/Sync/sub/deeper/a.txt")},
                   {"Sync/sub/deeper/a.txt"}, {"Sync/a.txt"}, {}, {}},
        ChangeCase{"rename", {change("rename", "/Sync/a.txt", "/Sync/b.txt")}, {"Sync/b.txt"}, {"Sync/a.txt"}, {}, {}},
        // What was added or edited below the old name goes up from the new one.
        ChangeCase{"rename of a folder", {change("rename", "/Sync/sub", "/Sync/renamed")}, {"Sync/renamed/b.txt"}, {"Sync/sub"}, {},
                   {"1,1 Sync/renamed -> /Sync/renamed", "1,2 /Sync/renamed -> Sync/renamed"}},
        ChangeCase{"rename out of every sync folder, then the next entry",
                   {change("rename", "/Sync/a.txt", "/Elsewhere/a.txt"), change("mkdir", "/Sync/after")},
                   {"Sync/after"}, {"Sync/a.txt"}, {"a.txt"}, {}},
        ChangeCase{"move out of every sync folder", {change("move", "/Trashcan/c.txt", "/Elsewhere/c.txt")}, {},
                   {"Trashcan/c.txt"}, {"c.txt"}, {}},
        ChangeCase{"move between two sync folders", {change("move", "/Trashcan/c.txt", "/Sync/c.txt")}, {"Sync/c.txt"},
                   {"Trashcan/c.txt"}, {}, {}},
        ChangeCase{"restore out of the trash", {change("move", "/Trash/gone.txt", "/Sync/gone.txt")}, {}, {}, {},
                   {"1,2 /Sync/gone.txt -> Sync/gone.txt"}},
        ChangeCase{"move in from outside", {change("move", "/Elsewhere/new.txt", "/Sync/sub/new.txt")}, {}, {}, {},
                   {"1,2 /Sync/sub/new.txt -> Sync/sub/new.txt"}},
        // The server's file may be another computer's edit the move took along.
        ChangeCase{"move of a file already moved here", {change("move", "/Sync/old.txt", "/Sync/a.txt")}, {"Sync/a.txt"}, {}, {},
                   {"1,2 /Sync/a.txt -> Sync/a.txt"}},
        ChangeCase{"mkdir with intermediate folders", {change("mkdir", "/Sync/new/deep")}, {"Sync/new/deep"}, {}, {}, {}},
        ChangeCase{"add, add_version and update",
                   {change("add", "/Sync/n.txt"), change("add_version", "/Sync/sub/b.txt"), change("update", "/Trashcan/c.txt")},
                   {}, {}, {},
                   {"1,2 /Sync/n.txt -> Sync/n.txt", "1,2 /Sync/sub/b.txt -> Sync/sub/b.txt", "1,2 /Trashcan/c.txt -> Trashcan/c.txt"}},
        ChangeCase{"a new version of a file no longer here", {change("add_version", "/Sync/gone.txt"), change("update", "/Sync/gone.txt")},
                   {}, {"Sync/gone.txt"}, {}, {}},
        // The download compares digests when size and time agree.
        ChangeCase{"a file here already as the server has it", {change("add", "/Sync/a.txt"), change("update", "/Sync/a.txt")},
                   {"Sync/a.txt"}, {}, {}, {"1,2 /Sync/a.txt -> Sync/a.txt", "1,2 /Sync/a.txt -> Sync/a.txt"}},
        ChangeCase{"an unknown kind", {change("chmod", "/Sync/a.txt")}, {"Sync/a.txt"}, {}, {}, {}},
        ChangeCase{"a path in no sync folder", {change("delete", "/Other/a.txt"), change("add", "/Other/x")}, {}, {}, {}, {}},
        ChangeCase{"an excluded folder", {change("add", "/Sync/skipped"), change("mkdir", "/Sync/skipped")}, {},
                   {"Sync/skipped"}, {}, {}},
        ChangeCase{"paths that climb out", {change("add", "/Sync/../etc/passwd"), change("mkdir", "/Sync/../../escape"),
                   change("rename", "/Sync/a.txt", "/Sync/../../a.txt"), change("delete", "/Sync/sub/..")},
                   {"Sync/a.txt", "Sync/sub/b.txt"}, {"escape", "../escape"}, {}, {}},
        ChangeCase{"refused components", {change("mkdir", "/Sync/~/x"), change("mkdir", "/Sync/./x"), change("mkdir", "/Sync//x"),
                   change("add", QString("/Sync/a") + QChar(0) + "b"), change("add", ""), change("mkdir", "Sync/relative")},
                   {}, {"Sync/~", "Sync/x"}, {}, {}},
        ChangeCase{"writes through a link out of the sync folder",
                   {change("mkdir", "/Sync/link/made"), change("delete", "/Sync/link/secret.txt"), change("add", "/Sync/link/x")},
                   {"Outside/secret.txt"}, {"Outside/made"}, {}, {}},
        // The echo of this computer's own delete, after what it spared came back here.
        ChangeCase{"a folder removed there and back with what it held",
                   {change("move", "/Sync/sub", "/Trash/sub"), change("mkdir", "/Sync/sub"),
                    change("move", "/Trash/sub/b.txt", "/Sync/sub/b.txt"), change("delete", "/Trash/sub")},
                   {"Sync/sub/b.txt"}, {}, {}, {}},
        // What the other computer put in it comes down, compared with the server's tree.
        ChangeCase{"a folder put back where one of its name is here", {change("move", "/Trash/sub", "/Sync/sub")},
                   {"Sync/sub/b.txt"}, {}, {}, {"1,2 /Sync/sub -> Sync/sub"}},
        ChangeCase{"a folder deleted and made again with other files",
                   {change("delete", "/Sync/sub"), change("mkdir", "/Sync/sub"), change("add", "/Sync/sub/c.txt")},
                   {"Sync/sub"}, {"Sync/sub/b.txt"}, {"b.txt"}, {"1,2 /Sync/sub/c.txt -> Sync/sub/c.txt"}},
        // The other computer renamed the file, and this computer's edit went
        // up under the old name after it: both stay.
        ChangeCase{"a rename of a file that is on the server again under its old name",
                   {change("rename", "/Sync/a.txt", "/Sync/d.txt"), change("add", "/Sync/a.txt")},
                   {"Sync/a.txt"}, {"Sync/d.txt"}, {},
                   {"1,1 Sync/a.txt -> /Sync/a.txt", "1,2 /Sync/d.txt -> Sync/d.txt", "1,2 /Sync/a.txt -> Sync/a.txt"}},
        ChangeCase{"a rename of a folder made again under its old name",
                   {change("rename", "/Sync/sub", "/Sync/renamed"), change("mkdir", "/Sync/sub"), change("add", "/Sync/sub/c.txt")},
                   {"Sync/sub"}, {"Sync/sub/b.txt", "Sync/renamed"}, {"b.txt"},
                   {"1,1 Sync/sub -> /Sync/sub", "1,2 /Sync/renamed -> Sync/renamed", "1,2 /Sync/sub/c.txt -> Sync/sub/c.txt"}},
        ChangeCase{"the sync folder itself", {change("delete", "/Sync"), change("rename", "/Sync", "/Renamed")},
                   {"Sync/a.txt"}, {}, {}, {}}),
    [](const ::testing::TestParamInfo<ChangeCase>& info) {
        QString name = QString::fromLatin1(info.param.name);
        name.replace(QRegularExpression("[^A-Za-z0-9]"), "_");
        return name.toStdString();
    });

// A folder moved on the server onto one of that name here: this computer's
// own rename, as the list tells it, is here already.
TEST_F(RemoteChanges, AFolderThisComputerMovedIsHereAlready)
{
    {
        QMutexLocker lock(&engine->mutex);
        engine->remoteSnapshot->noteMadeHere("/Sync/old", "/Sync/sub");
    }
    hearOf({change("move", "/Sync/old", "/Sync/sub")});
    EXPECT_TRUE(QFileInfo::exists(local("Sync/sub/b.txt")));
    EXPECT_TRUE(scheduledHere().isEmpty()) << qPrintable(scheduledHere().join(' '));
}

// The other computer's move (both renamed the folder alike, and this
// computer's rename found its source gone) took along what the server's
// folder holds: that comes down, compared.
TEST_F(RemoteChanges, AFolderTheOtherComputerMovedOntoOneOfItsNameHereComesDown)
{
    hearOf({change("move", "/Sync/old", "/Sync/sub")});
    EXPECT_TRUE(QFileInfo::exists(local("Sync/sub/b.txt")));
    EXPECT_EQ(scheduledHere(), QStringList{"1,2 /Sync/sub -> Sync/sub"});
}

// A delete from the server meets an edit made here and not sent yet: the
// edit wins. The edited files stay and go up again; what is as the last
// transfer left it goes to the Trash.
TEST_F(RemoteChanges, AnEditMadeHereWinsOverADeleteFromTheServer)
{
    const struct {
        const char* name;
        QVariantMap change;
        QStringList present;
        QStringList trashed;
        QStringList scheduled;
    } cases[] = {
        {"delete of the edited file", change("delete", "/Sync/sub/b.txt"), {"Sync/sub/b.txt"}, {}, {"1,1 Sync/sub/b.txt -> /Sync/sub/b.txt"}},
        {"delete of its folder", change("delete", "/Sync/sub"), {"Sync/sub/b.txt"}, {"unedited.txt"}, {"1,1 Sync/sub -> /Sync/sub"}},
        {"move of its folder into the trash", change("move", "/Sync/sub", "/Trash/sub"), {"Sync/sub/b.txt"}, {"unedited.txt"},
         {"1,1 Sync/sub -> /Sync/sub"}},
    };
    for (const auto& c : cases) {
        write("Sync/sub/unedited.txt");
        {
            QMutexLocker lock(&engine->mutex);
            engine->mtimes.insert(local("Sync/sub/unedited.txt"), double(QFileInfo(local("Sync/sub/unedited.txt")).lastModified().toSecsSinceEpoch()));
            engine->mtimes.insert(local("Sync/sub/b.txt"), 1600000000.0);
            engine->operations.clear();
        }
        hearOf({c.change});
        for (const QString& path : c.present)
            EXPECT_TRUE(QFileInfo::exists(local(path))) << c.name << ": " << qPrintable(path) << " is missing";
        for (const QString& name : c.trashed)
            EXPECT_TRUE(QFileInfo::exists(trashFolder() + '/' + name)) << c.name << ": " << qPrintable(name) << " is not in the Trash";
        EXPECT_EQ(scheduledHere(), c.scheduled) << c.name;
        QDir(QFileInfo(trashFolder()).path()).removeRecursively();
    }
}

// The other computer's delete held a file in the server's trash while the
// upload of this computer's edit compared it (and found it gone), and then
// put it back, the edit unseen (one that kept the file's size and time): the
// edit goes up where it is once the list tells of the return. The list here
// is the whole one: the server holds the file again.
TEST_F(RemoteChanges, AnEditWhoseFileTheOtherComputersDeletePutBackGoesUp)
{
    const struct {
        const char* name;
        QString file;
        QVariantList changes;
    } cases[] = {
        {"the file alone", "/Sync/a.txt",
         {change("move", "/Sync/a.txt", "/Trash/a.txt"), change("move", "/Trash/a.txt", "/Sync/a.txt")}},
        {"the file of a deleted folder", "/Sync/sub/b.txt",
         {change("move", "/Sync/sub", "/Trash/sub"), change("mkdir", "/Sync/sub"),
          change("move", "/Trash/sub/b.txt", "/Sync/sub/b.txt"), change("delete", "/Trash/sub")}},
        {"the file put back after the folder's removal was heard", "/Sync/sub/b.txt",
         {change("move", "/Trash/sub/b.txt", "/Sync/sub/b.txt")}},
    };
    for (const auto& c : cases) {
        Recorded recorded;
        recorded.awaiting = QStringList{c.file};
        RemoteChangeApplier::Dependencies dependencies =
            bareDependencies(&recorded, [](const QString& remotePath) { return remotePath.startsWith(QStringLiteral("/Sync")); });
        RemoteChangeApplier(std::move(dependencies)).apply(c.changes);
        const QString localFile = local("Sync" + c.file.mid(QStringLiteral("/Sync").size()));
        EXPECT_EQ(recorded.scheduled, QStringList{localFile + " -> " + c.file}) << c.name;
        EXPECT_TRUE(recorded.trashed.isEmpty()) << c.name << ": " << qPrintable(recorded.trashed.join(' '));
        EXPECT_TRUE(QFileInfo::exists(localFile)) << c.name;
    }
}

// This computer edited a file keeping its size and time, while the other
// computer renamed the file's folder; this computer also moved something new
// into the folder, so the server holds both places. The edit's upload found
// its file gone and waits for the move. When the list tells of it, the edit
// goes to the new place and up from there: left at the old place, it would
// seem as its last transfer left it and go to the Trash.
TEST_F(RemoteChanges, AnEditAwaitingItsFoldersMoveGoesAlongWhereTheOldFolderIsHereAgain)
{
    for (const bool olderVersionThere : {false, true}) {
        ASSERT_TRUE(QDir(local("Sync/x.y")).removeRecursively() && QDir().mkpath(local("Sync/x.y")));
        if (olderVersionThere)
            write("Sync/x.y/b.txt");
        QFile edited(local("Sync/sub/b.txt"));
        ASSERT_TRUE(edited.open(QIODevice::WriteOnly) && edited.write("edited!!") == 8);
        edited.close();
        Recorded recorded;
        recorded.awaiting = QStringList{"/Sync/sub/b.txt"};
        RemoteChangeApplier::Dependencies dependencies = bareDependencies(&recorded, [](const QString& remotePath) {
            return remotePath == QStringLiteral("/Sync/sub") || remotePath.startsWith(QStringLiteral("/Sync/x.y"));
        });
        dependencies.asTransferred = [](const QString&) { return true; };
        RemoteChangeApplier(std::move(dependencies)).apply({change("move", "/Sync/sub", "/Sync/x.y")});

        QFile arrived(local("Sync/x.y/b.txt"));
        EXPECT_TRUE(arrived.open(QIODevice::ReadOnly) && arrived.readAll() == "edited!!") << olderVersionThere;
        EXPECT_FALSE(QFileInfo::exists(local("Sync/sub/b.txt"))) << olderVersionThere;
        EXPECT_EQ(recorded.scheduled, (QStringList{local("Sync/x.y/b.txt") + " -> /Sync/x.y/b.txt",
                                                   local("Sync/sub") + " -> /Sync/sub", "/Sync/x.y -> " + local("Sync/x.y")}))
            << olderVersionThere;
        EXPECT_EQ(recorded.trashed, olderVersionThere ? QStringList{local("Sync/x.y/b.txt")} : QStringList())
            << olderVersionThere;
    }
}

// A folder the other computer deleted came back with what its delete spared
// (the list tells of the removal after the return): what was made here and
// never sent (a new file, or one renamed here whose rename did not reach
// the server) stays and goes up; a file as its last transfer left it goes.
TEST_F(RemoteChanges, AFolderDeletedAndPutBackKeepsWhatWasMadeHere)
{
    write("Sync/sub/known.txt");
    write("Sync/sub/deeper/made here.txt");
    {
        QMutexLocker lock(&engine->mutex);
        engine->mtimes.insert(local("Sync/sub/known.txt"),
                              double(QFileInfo(local("Sync/sub/known.txt")).lastModified().toSecsSinceEpoch()));
    }
    hearOf({change("move", "/Sync/sub", "/Trash/sub"), change("mkdir", "/Sync/sub"),
            change("move", "/Trash/sub/b.txt", "/Sync/sub/b.txt"), change("delete", "/Trash/sub")});
    EXPECT_TRUE(QFileInfo::exists(local("Sync/sub/deeper/made here.txt")));
    EXPECT_TRUE(QFileInfo::exists(local("Sync/sub/b.txt")));
    EXPECT_FALSE(QFileInfo::exists(local("Sync/sub/known.txt")));
    EXPECT_TRUE(QFileInfo::exists(trashFolder() + "/known.txt"));
    EXPECT_EQ(scheduledHere(), QStringList{"1,1 Sync/sub/deeper -> /Sync/sub/deeper"});
}

// The other computer deleted a folder before a file made in it here went up
// (a stopped service lost the upload): its delete cannot have meant the new
// file, which stays and goes up with its folder; the rest goes to the Trash.
TEST_F(RemoteChanges, AFolderDeletedOnTheServerKeepsWhatWasMadeHere)
{
    write("Sync/sub/made here.txt");
    hearOf({change("delete", "/Sync/sub")});
    EXPECT_TRUE(QFileInfo::exists(local("Sync/sub/made here.txt")));
    EXPECT_FALSE(QFileInfo::exists(local("Sync/sub/b.txt")));
    EXPECT_TRUE(QFileInfo::exists(trashFolder() + "/b.txt"));
    EXPECT_EQ(scheduledHere(), QStringList{"1,1 Sync/sub -> /Sync/sub"});
}

// What the change list makes here is the engine's own change: the file
// events it causes are left out, so a rename is not sent back as the user's
// (two computers would rename one folder back and forth for ever).
TEST_F(RemoteChanges, LocalChangesMadeForTheServerAreTheEnginesOwn)
{
    hearOf({change("rename", "/Sync/sub", "/Sync/renamed"), change("rename", "/Sync/a.txt", "/Sync/z.txt"),
                                    change("mkdir", "/Sync/made"), change("delete", "/Trashcan/c.txt")});
    using Change = platform::OwnWriteMarks::Change;
    platform::OwnWriteMarks& marks = engine->marks;
    EXPECT_TRUE(marks.isMarked(local("Sync/sub"), Change::Removal));
    EXPECT_TRUE(marks.isMarked(local("Sync/renamed")));
    // Removing what a rename made here is the user's change.
    EXPECT_FALSE(marks.isMarked(local("Sync/renamed"), Change::Removal));
    EXPECT_FALSE(marks.isMarked(local("Sync/z.txt"), Change::Removal));
    EXPECT_TRUE(marks.isMarked(local("Sync/a.txt"), Change::Removal));
    EXPECT_TRUE(marks.isMarked(local("Sync/z.txt")));
    EXPECT_TRUE(marks.isMarked(local("Sync/made")));
    EXPECT_TRUE(marks.isMarked(local("Trashcan/c.txt"), Change::Removal));
    EXPECT_FALSE(marks.isMarked(local("Sync/sub/b.txt"))) << "nothing else is marked";
}

// The other computer's rename inside a folder this computer renamed too, its
// own rename not (yet) made on the server: the rename is made below the
// folder's new name here.
TEST_F(RemoteChanges, AMoveInAFolderRenamedHereIsMadeUnderTheNewName)
{
    ASSERT_NO_FATAL_FAILURE(renameSubHere());
    hearOf({change("rename", "/Sync/sub/b.txt", "/Sync/sub/z.txt")});
    EXPECT_TRUE(QFileInfo::exists(local("Sync/renamed/z.txt")));
    EXPECT_FALSE(QFileInfo::exists(local("Sync/renamed/b.txt")));
    EXPECT_FALSE(QFileInfo::exists(local("Sync/sub"))) << "nothing comes back under the old name";
    EXPECT_TRUE(scheduledHere().isEmpty()) << qPrintable(scheduledHere().join('\n'));
    // A folder here again under the old name is another folder: a move of
    // its item leaves the renamed folder's file of that name alone.
    ASSERT_TRUE(QDir().mkpath(local("Sync/sub")));
    write("Sync/renamed/c.txt");
    hearOf({change("rename", "/Sync/sub/c.txt", "/Sync/sub/d.txt")});
    EXPECT_TRUE(QFileInfo::exists(local("Sync/renamed/c.txt")));
    EXPECT_FALSE(QFileInfo::exists(local("Sync/renamed/d.txt")));
    EXPECT_EQ(scheduledHere(), QStringList{"1,2 /Sync/sub/d.txt -> Sync/sub/d.txt"});
}

// The same for a file edited here and not sent yet (its upload under the
// folder's new name found nothing there): it moves with the other computer's
// move, and goes up from there, where no event of its own tells of the edit.
TEST_F(RemoteChanges, AnEditMovedOutOfAFolderRenamedHereGoesUpFromItsNewPlace)
{
    ASSERT_NO_FATAL_FAILURE(renameSubHere());
    QFile edited(local("Sync/renamed/b.txt"));
    ASSERT_TRUE(edited.open(QIODevice::Append) && edited.write(" edited here") > 0 && edited.flush());
    ASSERT_TRUE(edited.setFileTime(QDateTime::currentDateTime().addSecs(5), QFileDevice::FileModificationTime));
    edited.close();
    hearOf({change("rename", "/Sync/sub/b.txt", "/Sync/z.txt")});
    EXPECT_TRUE(QFileInfo::exists(local("Sync/z.txt")));
    EXPECT_EQ(scheduledHere(), QStringList{"1,1 Sync/z.txt -> /Sync/z.txt"});
}

// A folder the other computer made in a folder this computer renamed, its
// own rename not (yet) made on the server, is made below the folder's new
// name: the old name does not come back, and what the other computer changes
// in the renamed folder later still comes down under the new name.
TEST_F(RemoteChanges, AFolderMadeInAFolderRenamedHereIsMadeUnderTheNewName)
{
    ASSERT_NO_FATAL_FAILURE(renameSubHere());
    hearOf({change("mkdir", "/Sync/sub/made")});
    EXPECT_TRUE(QFileInfo(local("Sync/renamed/made")).isDir());
    EXPECT_FALSE(QFileInfo::exists(local("Sync/sub"))) << "nothing comes back under the old name";
    hearOf({change("update", "/Sync/sub/b.txt")});
    EXPECT_EQ(scheduledHere(), QStringList{"1,2 /Sync/sub/b.txt -> Sync/renamed/b.txt"});
}

// The other computer's new version of a file in a folder this computer
// renamed, its own rename not (yet) made on the server: the new version comes
// down below the folder's new name (the renamed folder's own comparison
// cannot tell one that kept the file's size and time).
TEST_F(RemoteChanges, ANewVersionInAFolderRenamedHereComesDownUnderTheNewName)
{
    ASSERT_NO_FATAL_FAILURE(renameSubHere());
    hearOf({change("update", "/Sync/sub/b.txt"), change("add_version", "/Sync/sub/gone.txt")});
    EXPECT_EQ(scheduledHere(), QStringList{"1,2 /Sync/sub/b.txt -> Sync/renamed/b.txt"});
    EXPECT_FALSE(QFileInfo::exists(local("Sync/sub"))) << "nothing comes back under the old name";
    // So does a file the other computer added there before the rename reached the server.
    hearOf({change("add", "/Sync/sub/new.txt")});
    EXPECT_TRUE(scheduledHere().contains("1,2 /Sync/sub/new.txt -> Sync/renamed/new.txt")) << qPrintable(scheduledHere().join('\n'));
    EXPECT_EQ(scheduledHere().size(), 2) << qPrintable(scheduledHere().join('\n'));
    // A folder here again under the old name changes nothing while the list
    // has not told of the rename: the server's folder of that name is still
    // the renamed one.
    ASSERT_TRUE(QDir().mkpath(local("Sync/sub")));
    hearOf({change("update", "/Sync/sub/b.txt")});
    EXPECT_EQ(scheduledHere().size(), 3) << qPrintable(scheduledHere().join('\n'));
    EXPECT_EQ(scheduledHere().last(), "1,2 /Sync/sub/b.txt -> Sync/renamed/b.txt");
    // Once it has, the folder of the old name is another folder, whose file is not the renamed one.
    hearOf({change("rename", "/Sync/sub", "/Sync/renamed")});
    {
        QMutexLocker lock(&engine->mutex);
        engine->operations.clear();
    }
    hearOf({change("update", "/Sync/sub/b.txt")});
    EXPECT_FALSE(scheduledHere().join('\n').contains("Sync/renamed/b.txt")) << qPrintable(scheduledHere().join('\n'));
}

// A file renamed here while the other computer's edit of it reached the
// server first: the list told of the edit under the old name while the
// rename waited, the old name free here or taken by another file. Once the
// rename goes through, the server's file under the new name is the edited
// one, and it comes down there; with no edit told, nothing does.
TEST_F(RemoteChanges, AnEditToldWhileAFileRenameHereWaitedComesDownUnderTheNewName)
{
    const QDateTime transferred = QDateTime::fromSecsSinceEpoch(1600000000);
    const struct {
        const char* name;
        bool editTold;
        bool oldNameTakenHere;
    } cases[] = {
        {"edit told, old name free", true, false},
        {"edit told, old name taken by another file here", true, true},
        {"no edit told", false, false},
    };
    int index = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString from = QStringLiteral("Sync/f%1.txt").arg(index);
        const QString to = QStringLiteral("Sync/renamed%1.txt").arg(index++);
        write(from);
        QFile here(local(from));
        ASSERT_TRUE(here.open(QIODevice::ReadWrite) && here.setFileTime(transferred, QFileDevice::FileModificationTime));
        here.close();
        {
            QMutexLocker lock(&engine->mutex);
            engine->mtimes.insert(local(from), double(transferred.toSecsSinceEpoch()));
            engine->remoteSnapshot->addItemAtPath("/" + from, {{NSFileType, NSFileTypeRegular}, {NSFileSize, qint64(8)},
                                                                {NSFileModificationDate, transferred}});
        }
        auto rename = QVSyncOperation::create(QVSyncOperation::kTypeRename, QVSyncOperation::kDirectionUpload);
        rename->setPath("/" + from);
        rename->setAdditionalPath("/" + to);
        ASSERT_TRUE(QFile::rename(local(from), local(to)));
        service->syncClientDidStartOperation(nullptr, rename.get());
        if (c.oldNameTakenHere)
            write(from);
        if (c.editTold) {
            QVariantMap edit = change("update", "/" + from);
            edit.insert("metadata", QVariantMap{{"directory", false}, {"symlink", false}, {"mtime", 1600000100}, {"size", 9}});
            hearOf({edit});
        }
        {
            // The rename goes through: the engine moves the item in its tree.
            QMutexLocker lock(&engine->mutex);
            engine->remoteSnapshot->moveItemMadeHere("/" + from, "/" + to);
            engine->operations.clear();
        }
        rename->setSuccessful(true);
        service->syncClientDidCompleteOperation(nullptr, rename.get());
        const QStringList expected = c.editTold ? QStringList{"1,2 /" + to + " -> " + to} : QStringList{};
        EXPECT_EQ(scheduledHere(), expected) << qPrintable(scheduledHere().join('\n'));
    }
}

// A folder renamed here, made again by the other computer under the old name
// (and so here) and renamed here once more: a file the other computer adds
// there before the second rename reaches the server comes down under the
// second new name, not the first one.
TEST_F(RemoteChanges, AFileAddedToAFolderRenamedHereTwiceComesDownUnderTheLastName)
{
    ASSERT_NO_FATAL_FAILURE(renameSubHere());
    hearOf({change("rename", "/Sync/sub", "/Sync/renamed"), change("mkdir", "/Sync/sub")});
    ASSERT_TRUE(QFileInfo(local("Sync/sub")).isDir());
    auto again = QVSyncOperation::create(QVSyncOperation::kTypeRename, QVSyncOperation::kDirectionUpload);
    again->setPath("/Sync/sub");
    again->setAdditionalPath("/Sync/other");
    ASSERT_TRUE(QDir().rename(local("Sync/sub"), local("Sync/other")));
    service->syncClientDidStartOperation(nullptr, again.get());
    hearOf({change("add", "/Sync/sub/new.txt")});
    EXPECT_EQ(scheduledHere(), QStringList{"1,2 /Sync/sub/new.txt -> Sync/other/new.txt"});
}

// The list tells of this computer's own uploads too. The entry an upload
// made (the file of the size and second it sent) brings nothing down, heard
// before the upload ended or after; any other entry of the path is compared
// as before: a later one (the other computer's edit of the same size and
// second), one of another size or time, and the entry of an upload that sent
// nothing (the server held the file already, or it failed).
TEST_F(RemoteChanges, TheEntryOfAnUploadMadeHereBringsNothingDown)
{
    const auto withMetadata = [](QVariantMap entry, const QString& key, const QVariant& value) {
        QVariantMap metadata = entry.value("metadata").toMap();
        metadata.insert(key, value);
        entry.insert("metadata", metadata);
        return entry;
    };
    const QString download = "1,2 /Sync/a.txt -> Sync/a.txt";
    const struct {
        const char* name;
        bool sent;          // the upload ended with the version the server made
        bool heardBeforeEnd;
        QVariantList changes;
        QStringList scheduled;
    } cases[] = {
        {"its own entry", true, false, {change("add", "/Sync/a.txt")}, {}},
        {"its own entry, heard before the upload ended", true, true, {change("update", "/Sync/a.txt")}, {}},
        {"a later edit of the same size and second", true, false,
         {change("add", "/Sync/a.txt"), change("update", "/Sync/a.txt")}, {download}},
        {"an entry of another kind first", true, false, {change("chmod", "/Sync/a.txt"), change("add", "/Sync/a.txt")},
         {download}},
        {"another size", true, false, {withMetadata(change("add", "/Sync/a.txt"), "size", 9)}, {download}},
        {"another second", true, false, {withMetadata(change("add", "/Sync/a.txt"), "mtime", 1600000001.5)}, {download}},
        {"its time with a fraction", true, false, {withMetadata(change("add", "/Sync/a.txt"), "mtime", 1600000000.75)}, {}},
        {"a folder of its name", true, false, {withMetadata(change("add", "/Sync/a.txt"), "directory", true)}, {download}},
        {"an upload that sent nothing", false, false, {change("add", "/Sync/a.txt")}, {download}},
    };
    for (const auto& c : cases) {
        engine->operations.clear();
        auto upload = QVSyncOperation::create(QVSyncOperation::kTypeSync, QVSyncOperation::kDirectionUpload);
        upload->setPath(local("Sync/a.txt"));
        upload->setAdditionalPath("/Sync/a.txt");
        ASSERT_TRUE(upload->checkSourceFile()); // 8 bytes of second 1600000000
        service->syncClientDidStartOperation(nullptr, upload.get());
        upload->setSuccessful(true);
        if (c.sent)
            upload->mergeUserInfo({{kQSSVersionPathKey, "/versions/1"}});
        if (c.heardBeforeEnd)
            hearOf(c.changes);
        service->syncClientDidCompleteOperation(nullptr, upload.get());
        {
            QMutexLocker lock(&engine->mutex);
            engine->operations.clear();
        }
        if (!c.heardBeforeEnd)
            hearOf(c.changes);
        EXPECT_EQ(scheduledHere(), c.scheduled) << c.name;
        EXPECT_TRUE(QFileInfo::exists(local("Sync/a.txt"))) << c.name;
    }
}

// The other computer moves a file out of a folder and renames the folder;
// this computer's edit of the file reaches the server in between, at the old
// place, as a new file. The file here is that new one: it stays and goes on
// with the folder, and the moved file, the older version, comes down.
TEST_F(RemoteChanges, AFileSentHereAfterTheServerMovedItStaysAndTheMovedOneComesDown)
{
    const QDateTime modified = QDateTime::fromSecsSinceEpoch(1600000000);
    {
        QFile edited(local("Sync/sub/b.txt"));
        ASSERT_TRUE(edited.open(QIODevice::ReadWrite) && edited.setFileTime(modified, QFileDevice::FileModificationTime));
    }
    auto upload = QVSyncOperation::create(QVSyncOperation::kTypeSync, QVSyncOperation::kDirectionUpload);
    upload->setPath(local("Sync/sub/b.txt"));
    upload->setAdditionalPath("/Sync/sub/b.txt");
    ASSERT_TRUE(upload->checkSourceFile());
    service->syncClientDidStartOperation(nullptr, upload.get());
    upload->setSuccessful(true);
    upload->mergeUserInfo({{kQSSVersionPathKey, "/versions/1"}});
    service->syncClientDidCompleteOperation(nullptr, upload.get());
    {
        QMutexLocker lock(&engine->mutex);
        engine->operations.clear();
    }
    hearOf({change("move", "/Sync/sub/b.txt", "/Sync/b.txt"), change("add", "/Sync/sub/b.txt"),
            change("rename", "/Sync/sub", "/Sync/moved")});
    EXPECT_TRUE(QFileInfo::exists(local("Sync/moved/b.txt")));
    EXPECT_FALSE(QFileInfo::exists(local("Sync/b.txt")));
    EXPECT_TRUE(scheduledHere().contains("1,2 /Sync/b.txt -> Sync/b.txt")) << qPrintable(scheduledHere().join(", "));
}

class RemoteChangeNotification : public SyncServiceFixture {};

TEST_F(RemoteChangeNotification, CarriesEveryDictionaryEntryOnAndSkipsTheRest)
{
    setFolders({{"/Docs", local("Docs")}});
    start();
    const QVariantMap nested{{"type", "add"}, {"path", "/Other/x"}, {"extra", QVariantMap{{"size", 3}, {"none", QVariant()}}}};
    service->remoteSnapshotChanged({change("chmod", "/Docs/a"), QString("not a dictionary"), nested});
    service->remoteSnapshotChanged({});
    QList<QVariantList> updates;
    {
        QMutexLocker lock(&postedMutex);
        for (const auto& [name, info] : postedInfo) {
            if (name == qsync_xpc::kRemoteSnapshotUpdatedNotification)
                updates << info.value("updates").toList();
        }
    }
    const QVariantMap nestedAsPosted{{"type", "add"}, {"path", "/Other/x"}, {"extra", QVariantMap{{"size", 3}}}};
    ASSERT_EQ(updates.size(), 2);
    EXPECT_EQ(updates[0], (QVariantList{change("chmod", "/Docs/a"), nestedAsPosted}));
    EXPECT_EQ(updates[1], QVariantList());
}

} // namespace
