// Bringing local files into the file space over a fake engine: the copy in
// the uploading folder with its tags, the upload, and a move's original
// going only once the server holds the item; every failed step stops the
// sequence with the original untouched. Also the event pauses and the
// pending-work queries.
#include "interfaces/UploadingItemAttributes.h"
#include "services/sync/tests/SyncServiceFixture.h"

#include "core/sync/QVSyncOperation.h"
#include "platform/xattr/ExtendedAttributes.h"

#include <QDirIterator>
#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <map>

#include <sys/stat.h>
#include <unistd.h>

namespace {

using Tree = std::map<QString, QByteArray>; // relative path -> contents ("->target" for a link)

// Creates missing parent folders and replaces any earlier contents. The file is closed on return,
// so the caller finds all the bytes on disk.
void writeFile(const QString& path, const QByteArray& contents)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << qPrintable(path);
    file.write(contents);
}

// Snapshot for comparing an item before and after. A single file or link has one entry under the
// key "", and a folder has one per file or link below it. A missing path gives an empty tree.
Tree treeAt(const QString& path)
{
    const auto entry = [](const QFileInfo& info) {
        if (info.isSymLink()) {
            // The link's own text: a copy points where the original does.
            QByteArray target(4096, '\0');
            // readlink() returns -1 on failure and does not terminate the text, so the length is
            // clamped to 0 and used to cut the buffer.
            const ssize_t length = ::readlink(QFile::encodeName(info.filePath()).constData(), target.data(), target.size());
            return "->" + target.left(qsizetype(std::max<ssize_t>(length, 0)));
        }
        // Opening a pipe would wait for a writer.
        if (!info.isFile())
            return QByteArray("<special>");
        QFile file(info.filePath());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
    };
    Tree tree;
    const QFileInfo top(path);
    // exists() follows links and is false for one whose target is missing; the second test keeps
    // such a link from being taken for nothing.
    if (!top.exists() && !top.isSymLink())
        return tree;
    // A link to a folder is recorded as a link and not walked into.
    if (!top.isDir() || top.isSymLink()) {
        tree[QString()] = entry(top);
        return tree;
    }
    // Hidden brings in dot files, System brings in pipes and links with a missing target. Without
    // them a copy that lost such items would still compare equal.
    QDirIterator it(path, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QFileInfo info(it.next());
        // Folders get no entry of their own, so an empty folder leaves no trace in the tree. The
        // key drops the top path and its slash: below "/x/Fotos", "/x/Fotos/tief/b.jpg" becomes
        // "tief/b.jpg".
        if (!info.isDir() || info.isSymLink())
            tree[info.filePath().mid(path.size() + 1)] = entry(info);
    }
    return tree;
}

class MoveInTest : public SyncServiceFixture {
protected:
    // Clears what the start scheduled, so that a test can count on the operations in the list
    // being its own.
    void SetUp() override
    {
        start();
        ASSERT_FALSE(HasFatalFailure());
        QMutexLocker lock(&engine->mutex);
        engine->operations.clear();
    }

    QString staged(const QString& name) const { return service->uploadingDir() + '/' + name; }

    // Returns a copy of the list. Its shared pointers keep the operations alive after a test has
    // cleared the engine's list.
    std::vector<std::shared_ptr<QVSyncOperation>> scheduled() const
    {
        QMutexLocker lock(&engine->mutex);
        return engine->operations;
    }

    // Plays the engine's part: the result is set first, because the callback receives only the
    // operation and has to find the outcome in it.
    void complete(const std::shared_ptr<QVSyncOperation>& operation, bool successful)
    {
        operation->setSuccessful(successful);
        service->syncClientDidCompleteOperation(nullptr, operation.get());
    }

    // Tells whether the fake engine has the path under watch at this moment. After a resume the
    // tests poll it with waitUntil, since the watch may come back later.
    bool watching(const QString& path) const
    {
        QMutexLocker lock(&engine->mutex);
        return engine->watched.contains(path);
    }
};

} // namespace

TEST_F(MoveInTest, AFileOrFolderIsCopiedTaggedAndUploadedAMoveRemovesTheOriginalOnlyAfterTheUpload)
{
    const struct {
        const char* what;
        bool move;
        QString name;
        Tree contents; // below the item; the key "" is the item itself
    } cases[] = {
        {"a copied file", false, QStringLiteral("Bericht ☃.txt"), {{"", "file contents\n"}}},
        {"a moved file", true, QStringLiteral("Grüße.txt"), {{"", "moved contents\n"}}},
        {"a moved folder with a link", true, QStringLiteral("Fotos ☃"),
         {{"a.jpg", "jpeg"}, {"tief/b.jpg", "deeper"}, {".hidden", "h"}, {"link", "->../outside"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const QString original = local(QStringLiteral("Schreibtisch/") + c.name);
        // Builds the original from the row. Contents that start with "->" become a link with the
        // rest as its text, so "->../outside" makes a link to "../outside", whose target does not
        // exist.
        for (const auto& [relative, contents] : c.contents) {
            const QString path = relative.isEmpty() ? original : original + '/' + relative;
            if (contents.startsWith("->")) {
                QDir().mkpath(QFileInfo(path).path());
                ASSERT_TRUE(QFile::link(QString::fromUtf8(contents.mid(2)), path));
            } else {
                writeFile(path, contents);
            }
        }
        const Tree before = treeAt(original);
        const QString destination = QStringLiteral("/Dokumente ☃");

        c.move ? service->moveLocalFile(original, destination) : service->copyLocalFile(original, destination);

        // The copy has to match in full, including the hidden file and the text of the link.
        EXPECT_EQ(treeAt(staged(c.name)), before);
        EXPECT_EQ(treeAt(original), before) << "nothing goes before the server holds it";
        // The tags sit on the staged item itself, for a folder on the folder and not on the files
        // in it.
        const auto tags = UploadingItemAttributes::read(staged(c.name));
        ASSERT_TRUE(tags);
        EXPECT_EQ(tags->destinationPath, destination);
        EXPECT_EQ(tags->originalPath, original);
        const auto operations = scheduled();
        ASSERT_EQ(operations.size(), 1u);
        const auto upload = operations.front();
        EXPECT_EQ(upload->path(), staged(c.name));
        EXPECT_EQ(upload->additionalPath(), destination + '/' + c.name);

        // The same operation is completed twice, first as failed and then as successful. The
        // failure must not make the service forget the move, or the original would stay after the
        // success as well.
        complete(upload, false);
        EXPECT_EQ(treeAt(original), before) << "a failed upload leaves the original";
        complete(upload, true);
        // Empty means gone: expected for a move, while a copy keeps its original.
        EXPECT_EQ(treeAt(original).empty(), c.move);

        // One call handles a folder, the other a file or link; the one that does not fit does
        // nothing. This empties the uploading folder for the next row.
        QDir(staged(c.name)).removeRecursively();
        QFile::remove(staged(c.name));
        QMutexLocker lock(&engine->mutex);
        engine->operations.clear();
    }
}

// What the user changed in a moved original after it was copied in is not
// on the server: such an original stays, and the user is told; what the user
// only took out of it is on the server, so that original goes.
TEST_F(MoveInTest, AMovesOriginalChangedAfterTheCopyStays)
{
    // Gives path the modification time of than plus one millisecond, so a comparison in whole
    // seconds would miss the change. lstat and AT_SYMLINK_NOFOLLOW keep both steps on a link
    // itself.
    const auto later = [](const QString& path, const QString& than) {
        struct stat copy {};
        ASSERT_EQ(::lstat(QFile::encodeName(than).constData(), &copy), 0);
        // A millisecond later: within the second of the copy.
        constexpr long kStep = 1'000'000, kSecond = 1'000'000'000;
        struct timespec times[2] = {copy.st_mtim, copy.st_mtim};
        // Carries into the seconds when needed: 999,500,000 ns plus 1,000,000 makes 1,000,500,000,
        // that is one second more and 500,000 ns. The seconds have to be computed first, while
        // tv_nsec still has its old value.
        times[1].tv_sec += (times[1].tv_nsec + kStep) / kSecond;
        times[1].tv_nsec = (times[1].tv_nsec + kStep) % kSecond;
        ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, AT_SYMLINK_NOFOLLOW), 0);
    };
    // Sets a fixed time long before the copy, so the time cannot give the change away as a newer
    // one.
    const auto earlier = [](const QString& path) {
        const struct timespec times[2] = {{1'000'000'000, 0}, {1'000'000'000, 0}};
        ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, AT_SYMLINK_NOFOLLOW), 0);
    };
    // The row with the long path changes nothing, yet its original must stay. Below the item, four
    // folder names of 250 characters, a file name of 20 and four slashes make 1024 characters,
    // before the server folder and the item's name are added. Each single name is still short
    // enough for the local file system.
    const struct {
        const char* what;
        Tree contents; // below the item; the key "" is the item itself
        // Changes the original; gets the original and its copy in the uploading folder.
        std::function<void(const QString& original, const QString& copy)> change;
        // Decides two checks at once: whether the original survives as changed, and whether an
        // error is printed.
        bool stays;
    } cases[] = {
        {"a file left as it was", {{"", "as copied"}}, [](const QString&, const QString&) {}, false},
        {"a file written again with as many bytes",
         {{"", "as copied"}},
         [&](const QString& original, const QString& copy) {
             // "as edited" and "as copied" both have nine bytes, so the size says nothing and only
             // the later time tells.
             writeFile(original, "as edited");
             later(original, copy);
         },
         true},
        {"a file grown, with an old time", {{"", "as copied"}},
         [&](const QString& original, const QString&) {
             // The reverse of the row above: the time is old, and only the size shows the change.
             writeFile(original, "as copied, and more");
             earlier(original);
         },
         true},
        {"a folder that gained a file", {{"a.txt", "a"}},
         [](const QString& original, const QString&) { writeFile(original + "/neu.txt", "new"); }, true},
        {"a folder that gained a hidden folder", {{"a.txt", "a"}},
         [](const QString& original, const QString&) { QDir().mkpath(original + "/tief/.versteckt"); }, true},
        {"a folder with a file edited deep down", {{"a.txt", "a"}, {"tief/b.txt", "as copied"}},
         [&](const QString& original, const QString& copy) {
             // The change is two levels down and keeps the size, so the comparison has to reach
             // each file; looking at the top folder would not show it.
             writeFile(original + "/tief/b.txt", "as edited");
             later(original + "/tief/b.txt", copy + "/tief/b.txt");
         },
         true},
        {"a folder whose file became a folder", {{"a.txt", "a"}},
         [](const QString& original, const QString&) {
             // The name stays and the kind changes, so comparing names alone would find nothing
             // new.
             QFile::remove(original + "/a.txt");
             QDir().mkpath(original + "/a.txt");
         },
         true},
        {"a folder whose link points elsewhere", {{"a.txt", "a"}, {"link", "->a.txt"}},
         [](const QString& original, const QString&) {
             // Same name and still a link; only its text differs from the copy.
             QFile::remove(original + "/link");
             ASSERT_TRUE(QFile::link("elsewhere.txt", original + "/link"));
         },
         true},
        {"a folder holding a file whose server path is too long",
         {{"a.txt", "a"}, {QString(250, u'x') + '/' + QString(250, u'y') + '/' + QString(250, u'z') + '/' + QString(250, u'v') + '/' + QString(20, u'w'), "deep"}},
         [](const QString&, const QString&) {}, true},
        {"a folder a file was taken out of", {{"a.txt", "a"}, {"b.txt", "b"}},
         [](const QString& original, const QString&) { QFile::remove(original + "/b.txt"); }, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const QString name = QStringLiteral("Umzug ☃");
        const QString original = local(QStringLiteral("Schreibtisch/") + name);
        for (const auto& [relative, contents] : c.contents) {
            const QString path = relative.isEmpty() ? original : original + '/' + relative;
            if (contents.startsWith("->")) {
                // No folder is made for the link here. The map runs in key order, so "a.txt" comes
                // before "link" and writeFile has already created the folder.
                ASSERT_TRUE(QFile::link(QString::fromUtf8(contents.mid(2)), path));
            } else {
                writeFile(path, contents);
            }
        }
        service->moveLocalFile(original, "/Docs");
        const auto operations = scheduled();
        ASSERT_EQ(operations.size(), 1u);
        // The change falls between the staging and the end of the upload, the time in which the
        // copy no longer follows the original.
        c.change(original, staged(name));
        const Tree changed = treeAt(original);

        // Captures only the completion, so the text checked below cannot come from the staging
        // before it.
        testing::internal::CaptureStdout();
        complete(operations.front(), true);
        const std::string told = testing::internal::GetCapturedStdout();
        // A kept original must be exactly as the user left it, not put back to the state that was
        // copied.
        EXPECT_EQ(treeAt(original), c.stays ? changed : Tree());
        // rfind with position 0 matches only at the start of the text. The comparison with stays
        // also demands that no such message comes first when the original goes.
        EXPECT_EQ(told.rfind("Error moveItem ", 0) == 0, c.stays) << told;
        EXPECT_FALSE(QFileInfo::exists(staged(name))) << "the uploaded copy goes either way";

        QDir(original).removeRecursively();
        QFile::remove(original);
        QMutexLocker lock(&engine->mutex);
        engine->operations.clear();
    }
}

// The service ends between staging and upload: the next one uploads what
// waits in the uploading folder at its start, and a move's original still
// goes after that upload, as the staged item's tags say; nothing else goes.
TEST_F(MoveInTest, AnItemStillStagedAtTheNextStartIsUploadedAndAMovesOriginalGoesAfterIt)
{
    // The first two rows stage through the service. The third places a file and its tags directly,
    // and although those tags name an original, that original has to stay.
    const struct {
        const char* what;
        // Runs against the service of that moment, which from the second row on is the one made by
        // the previous row.
        std::function<void(const QString& original)> bringIn;
        bool originalGoes;
    } cases[] = {
        {"moved", [&](const QString& original) { service->moveLocalFile(original, "/Docs"); }, true},
        {"copied", [&](const QString& original) { service->copyLocalFile(original, "/Docs"); }, false},
        {"staged by the application",
         [&](const QString& original) {
             writeFile(staged(QFileInfo(original).fileName()), "placed");
             ASSERT_FALSE(UploadingItemAttributes::write(staged(QFileInfo(original).fileName()), "/Docs", original));
         },
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const QString original = local(QStringLiteral("Reise/%1.txt").arg(c.what));
        writeFile(original, "the original");
        c.bringIn(original);
        // The new service knows nothing the old one held in memory. What to upload, and whether an
        // original goes with it, has to come from the uploading folder.
        makeService();
        start();
        const auto operations = scheduled();
        ASSERT_EQ(operations.size(), 1u);
        EXPECT_EQ(operations.front()->path(), staged(QFileInfo(original).fileName()));
        EXPECT_EQ(operations.front()->additionalPath(), "/Docs/" + QFileInfo(original).fileName());
        EXPECT_TRUE(QFileInfo::exists(original)) << "nothing goes before the upload";

        // Reports to the new service, which never saw the call to moveLocalFile or copyLocalFile.
        complete(operations.front(), true);
        EXPECT_EQ(QFileInfo::exists(original), !c.originalGoes);
        EXPECT_FALSE(QFileInfo::exists(staged(QFileInfo(original).fileName())));
        QMutexLocker lock(&engine->mutex);
        engine->operations.clear();
    }
}

TEST_F(MoveInTest, AFailedStepStopsTheSequenceAndLeavesTheOriginal)
{
    // An item staged earlier under the name a.txt, with its own contents and tags. It makes the
    // first row fail, and it has to come through every row unchanged.
    const QString waiting = staged("a.txt");
    writeFile(waiting, "already waiting");
    ASSERT_FALSE(UploadingItemAttributes::write(waiting, "/Earlier", "/home/u/earlier.txt"));
    const QString fifo = local("pipe");
    // A pipe has no contents to copy, and opening it for reading would wait for a writer.
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    writeFile(local("a.txt"), "the original");
    writeFile(local("b.txt"), "the original");

    const struct {
        const char* what;
        QString path;
        QString destination;
        // The errno that attribute calls fail with during the row; 0 leaves them working.
        int attributeFailure;
    } cases[] = {
        {"a name already waiting", local("a.txt"), "/Docs", 0},
        {"an item that cannot be copied", fifo, "/Docs", 0},
        {"a missing item", local("missing.txt"), "/Docs", 0},
        {"an unsafe destination", local("b.txt"), "/Docs/../..", 0},
        {"a relative destination", local("b.txt"), "Docs", 0},
        {"a file system without user attributes", local("b.txt"), "/Docs", ENOTSUP},
        {"attributes refused otherwise", local("b.txt"), "/Docs", EACCES},
    };
    // Both passes use the same files, which works only because a failed step leaves everything as
    // it was.
    for (const bool move : {false, true}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.what) + (move ? " (move)" : " (copy)"));
            const Tree before = treeAt(c.path);
            {
                // Optional, so that the failure exists only in the rows that ask for one. It ends
                // with this block, before the tags of the waiting item are read below.
                std::optional<platform::ExtendedAttributes::FailureForTesting> failure;
                if (c.attributeFailure)
                    failure.emplace(c.attributeFailure);
                move ? service->moveLocalFile(c.path, c.destination) : service->copyLocalFile(c.path, c.destination);
            }
            // Holds for the odd rows too: the pipe gives "<special>" both times and the missing
            // item an empty tree both times.
            EXPECT_EQ(treeAt(c.path), before);
            EXPECT_TRUE(scheduled().empty());
            // System makes the listing include pipes and broken links, so a half-made copy of such
            // an item would be seen.
            const QStringList inUploading = QDir(service->uploadingDir()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System);
            EXPECT_EQ(inUploading, QStringList{"a.txt"}) << "nothing new is left staged";
            EXPECT_EQ(treeAt(waiting), Tree({{"", "already waiting"}}));
            const auto tags = UploadingItemAttributes::read(waiting);
            ASSERT_TRUE(tags);
            EXPECT_EQ(tags->destinationPath, "/Earlier") << "the waiting item keeps its tags";
        }
    }
}

TEST_F(MoveInTest, PausedFoldersAreWatchedAgainAfterTheResume)
{
    const QString folder = local("watched by request");
    QDir().mkpath(folder);
    const struct {
        const char* what;
        QString path;
        std::function<void()> pause;
        std::function<void()> resume;
    } cases[] = {
        {"uploading folder", service->uploadingDir(), [&] { service->pauseUploadingFSEvent(); },
         [&] { service->resumeUploadingFSEvent(); }},
        {"cache folder", service->cacheDir(), [&] { service->pauseCacheFSEvent(); },
         [&] { service->resumeCacheFSEvent(); }},
        {"a path", folder, [&] { service->pauseFSEventOnPath(folder); }, [&] { service->resumeFSEventOnPath(folder); }},
    };
    // Nothing watches this folder yet. Resuming it without a pause before has to start a watch,
    // which the third row of the table then relies on.
    service->resumeFSEventOnPath(folder);
    ASSERT_TRUE(platform::testing::waitUntil([&] { return watching(folder); }))
        << "a path that had no stream gets one";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(watching(c.path));
        c.pause();
        // Checked at once and without waiting: a pause has to be in force when the call returns,
        // while a resume may take effect a little later.
        EXPECT_FALSE(watching(c.path));
        c.resume();
        EXPECT_TRUE(platform::testing::waitUntil([&] { return watching(c.path); }));
    }
    // A move-in stages unwatched and watches the folder again afterwards.
    writeFile(local("c.txt"), "c");
    service->copyLocalFile(local("c.txt"), "/Docs");
    EXPECT_TRUE(platform::testing::waitUntil([&] { return watching(service->uploadingDir()); }));
}

TEST_F(MoveInTest, PendingWorkOnALocalPath)
{
    QDir().mkpath(local("New"));
    QDir().mkpath(local("Newer"));
    service->addSyncPath("/New", local("New"));
    // The answer is read right after the call, so the reply has to arrive before
    // pendingOperationOnPath returns. Without a reply the result would be false.
    const auto pending = [&](const QString& path) {
        bool answer = false;
        service->pendingOperationOnPath(path, [&](bool reply) { answer = reply; });
        return answer;
    };
    // Nothing has completed for the new folder yet, so the folder and any path below it count as
    // pending, even a file that does not exist.
    EXPECT_TRUE(pending(local("New")));
    EXPECT_TRUE(pending(local("New/deep/a.txt")));
    EXPECT_TRUE(pending(service->cacheDir() + "/Docs/a.txt")) << "the cache's first pass has not run";
    EXPECT_FALSE(pending(local("Newer/a.txt"))) << "a sibling whose name extends the folder's";
    EXPECT_FALSE(pending(local("elsewhere/a.txt")));
    EXPECT_FALSE(pending(QString()));

    // Once a folder's first pass is done, the remote tree and the engine's work answer.
    QDir().mkpath(local("Docs"));
    service->addSyncPath("/Docs", local("Docs"));
    // back() is the operation scheduled last, which leaves out the one still waiting for /New. The
    // list is cleared before the completion, so the second step sees only what the first
    // completion has set off.
    for (int step = 0; step < 2; ++step) { // the download, then the upload held back for it
        const auto operations = scheduled();
        ASSERT_FALSE(operations.empty());
        {
            QMutexLocker lock(&engine->mutex);
            engine->operations.clear();
        }
        complete(operations.back(), true);
    }
    // Two answers from the same synced folder: the folder itself is known to the server, while
    // new.txt is missing from the remote tree and so still counts as work.
    EXPECT_FALSE(pending(local("Docs"))) << "the server has it and nothing is pending";
    EXPECT_TRUE(pending(local("Docs/new.txt"))) << "the server does not have it yet";
}

TEST_F(MoveInTest, AllPendingOperationsComeDepthFirst)
{
    // A sync upload with nothing but a path, so its entry in the reply has no options unless the
    // test adds some.
    const auto make = [](const QString& path) {
        auto operation = QVSyncOperation::create(QVSyncOperation::kTypeSync, QVSyncOperation::kDirectionUpload);
        operation->setPath(path);
        return operation;
    };
    auto folder = make("/f");
    auto first = make("/f/1");
    auto deep = make("/f/1/deep");
    auto second = make("/f/2");
    auto third = make("/f/3");
    first->setParentOperation(folder);
    // The child of a child tells the two orders apart: depth first lists it before "/f/2", level
    // by level it would come after "/f/3".
    deep->setParentOperation(first);
    second->setParentOperation(folder);
    third->setParentOperation(folder);
    // The only operation with options; it is entry 4 of the reply, which the check below relies
    // on.
    third->setOptions({{"removeAfterUpload", true}});
    // Only the two top operations are scheduled. The others can be reached only through their
    // parent.
    engine->scheduleSync(folder);
    engine->scheduleSync(make("/g"));

    QVariantList pending;
    service->allPendingOperations([&](const QVariantList& reply) { pending = reply; });
    QStringList paths;
    for (const QVariant& operation : pending)
        paths << operation.toMap().value("path").toString();
    EXPECT_EQ(paths, QStringList({"/f", "/f/1", "/f/1/deep", "/f/2", "/f/3", "/g"}));
    ASSERT_EQ(pending.size(), 6);
    EXPECT_EQ(pending[4].toMap().value("options").toMap().value("removeAfterUpload"), true);
    // An operation without options has no such key at all, rather than an empty map.
    EXPECT_FALSE(pending[0].toMap().contains("options"));
    // The type travels as a plain unsigned number; kTypeSync arrives as 1.
    EXPECT_EQ(pending[0].toMap().value("type"), quint32(1));
}
