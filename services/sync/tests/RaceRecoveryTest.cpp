// A local rename whose source the server no longer has goes again inside the
// place its folder moved to, or sends the item under its new name; a folder
// renamed here sends what it got under its old name; other failures are not
// its business.
#include "services/sync/RaceRecovery.h"

#include "core/sync/QVSyncOperation.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

namespace {

using Op = QVSyncOperation;

class Races : public ::testing::Test {
protected:
    Races()
        : recovery({[this](const QString& remotePath) -> std::optional<QString> {
                        if (!remotePath.startsWith(QStringLiteral("/Sync/")))
                            return std::nullopt;
                        return local.path() + remotePath.mid(QStringLiteral("/Sync").size());
                    },
                    [this](const QString& remotePath) { return knownRemotely.contains(remotePath); },
                    [this](const std::shared_ptr<Op>& operation) {
                        lastScheduled = operation;
                        scheduled << QStringLiteral("%1,%2 %3 -> %4")
                                         .arg(operation->type())
                                         .arg(operation->direction())
                                         .arg(operation->path().replace(local.path(), QStringLiteral("~")),
                                              operation->additionalPath());
                    },
                    [this](const QString& localPath) { return edited.contains(localPath.mid(local.path().size())); },
                    [this] { return clock; },
                    [this](const QString& from, const QString& to) {
                        recordsMoved << QString(from).replace(local.path(), QStringLiteral("~")) + " -> "
                                            + QString(to).replace(local.path(), QStringLiteral("~"));
                    },
                    [this](const std::shared_ptr<Op>& operation, const Op& failed) {
                        scheduled << QStringLiteral("%1,%2 %3 -> %4 instead of %5")
                                         .arg(operation->type())
                                         .arg(operation->direction())
                                         .arg(operation->path(), operation->additionalPath(), failed.path());
                    },
                    // The server's files are as last transferred here.
                    [](const QString&, const QString&) { return false; }})
    {
    }

    void makeLocal(const QString& relative)
    {
        QDir().mkpath(QFileInfo(local.path() + relative).path());
        QFile file(local.path() + relative);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }

    QTemporaryDir local;
    QStringList knownRemotely;
    QStringList edited;   // local paths (below the sync folder) changed since their last transfer
    QStringList scheduled;
    std::shared_ptr<Op> lastScheduled;
    QStringList recordsMoved;   // "<local from> -> <local to>" of the records of last transfers
    std::chrono::steady_clock::time_point clock{};
    RaceRecovery recovery;
};

std::shared_ptr<Op> downloadOf(const QString& remotePath)
{
    auto download = Op::create(Op::kTypeSync, Op::kDirectionDownload);
    download->setPath(remotePath);
    download->setAdditionalPath("/elsewhere");
    return download;
}

TEST_F(Races, FollowOnlyTheMovesOfFoldersAbove)
{
    recovery.serverMoved("/Sync/P", "/Sync/Q");
    recovery.serverMoved("/Sync/Q/sub", "/Sync/Q/deeper/sub");
    recovery.serverMoved("/Sync/R", "/Trash/R");
    EXPECT_EQ(recovery.followed("/Sync/P/a.txt"), "/Sync/Q/a.txt");
    EXPECT_EQ(recovery.followed("/Sync/P/sub/b.txt"), "/Sync/Q/deeper/sub/b.txt");
    // The moved item itself, a sibling whose name only begins alike, a delete.
    EXPECT_EQ(recovery.followed("/Sync/P"), "/Sync/P");
    EXPECT_EQ(recovery.followed("/Sync/Px/a.txt"), "/Sync/Px/a.txt");
    EXPECT_EQ(recovery.followed("/Sync/R/c.txt"), "/Sync/R/c.txt");
}

// A folder made again where a moved one was is another folder: what is
// below its name stays there, also where this computer made the move. The
// list's news of a folder made before this computer's own rename of it may
// come after the rename went through.
TEST_F(Races, StopFollowingAMoveWhoseOldPlaceIsTakenAgain)
{
    recovery.renamingHere("/Sync/P", "/Sync/Q");
    recovery.renamingHere("/Sync/T", "/Sync/U");
    recovery.renamingHere("/Sync/V", "/Sync/W");
    recovery.serverMoved("/Sync/P", "/Sync/Q");
    recovery.serverMoved("/Sync/V", "/Sync/W");
    // P is made here again; V only on the server.
    makeLocal("/P/a.txt");
    recovery.serverMade("/Sync/V");
    recovery.serverMoved("/Sync/R", "/Sync/S");
    recovery.renamedHere("/Sync/T", "/Sync/U");
    recovery.serverMade("/Sync/P");
    recovery.serverMade("/Sync/S/new.txt");
    recovery.serverMade("/Sync/T");
    EXPECT_EQ(recovery.followed("/Sync/P/a.txt"), "/Sync/P/a.txt");
    EXPECT_EQ(recovery.followed("/Sync/R/a.txt"), "/Sync/S/a.txt");
    EXPECT_EQ(recovery.followed("/Sync/T/a.txt"), "/Sync/U/a.txt");
    EXPECT_EQ(recovery.placeHere("/Sync/P/a.txt"), "/Sync/P/a.txt");
    EXPECT_EQ(recovery.placeHere("/Sync/T/a.txt"), "/Sync/U/a.txt");
    EXPECT_EQ(recovery.placeHere("/Sync/V/a.txt"), "/Sync/W/a.txt");
    recovery.sendAnotherWay("/Sync/a.txt", "/Sync/P/a.txt", Op::kConflictModeKeepBoth);
    EXPECT_EQ(scheduled, QStringList{"1,1 ~/P/a.txt -> /Sync/P/a.txt"});
}

// A folder moved into a place where another was before takes the place
// again as a folder made there does: what is below its name now is not
// below the folder that moved away from there, whether this computer's
// rename or the list brought it. The list's news of a move made before this
// computer's own rename of its source may come after the rename went through.
TEST_F(Races, StopFollowingAMoveWhoseOldPlaceAnotherFolderMovedInto)
{
    recovery.serverMoved("/Sync/X", "/Sync/D");
    recovery.renamedHere("/Sync/D", "/Sync/E");
    recovery.renamedHere("/Sync/P", "/Sync/X");
    recovery.serverMoved("/Sync/Y", "/Sync/Z");
    recovery.serverMoved("/Sync/R", "/Sync/Y");
    recovery.renamedHere("/Sync/T", "/Sync/U");
    recovery.serverMoved("/Sync/V", "/Sync/T");
    EXPECT_EQ(recovery.followed("/Sync/X/a.txt"), "/Sync/X/a.txt");
    EXPECT_EQ(recovery.followed("/Sync/D/a.txt"), "/Sync/E/a.txt");
    EXPECT_EQ(recovery.followed("/Sync/P/a.txt"), "/Sync/X/a.txt");
    EXPECT_EQ(recovery.followed("/Sync/Y/a.txt"), "/Sync/Y/a.txt");
    EXPECT_EQ(recovery.followed("/Sync/T/a.txt"), "/Sync/U/a.txt");
    recovery.sendAnotherWay("/Sync/X/b.txt", "/Sync/X/c.txt", Op::kConflictModeKeepBoth);
    makeLocal("/X/c.txt");
    recovery.sendAnotherWay("/Sync/X/b.txt", "/Sync/X/c.txt", Op::kConflictModeKeepBoth);
    EXPECT_EQ(scheduled, QStringList{"1,1 ~/X/c.txt -> /Sync/X/c.txt"}) << "sent from where it is";
}

// The same for the place here of a file the list tells of: a folder renamed
// here leads there no more once another move took its old place after the
// server made the rename. A move the list tells of before that news may be
// older than the rename, which then took the moved folder along.
TEST_F(Races, LeaveARenameHereWhoseOldPlaceAnotherMoveTookAfterIt)
{
    recovery.renamingHere("/Sync/D", "/Sync/U");
    recovery.renamedHere("/Sync/D", "/Sync/U");
    recovery.serverMoved("/Sync/D", "/Sync/U");
    recovery.serverMoved("/Sync/U", "/Sync/D");
    recovery.renamingHere("/Sync/T", "/Sync/W");
    recovery.renamedHere("/Sync/T", "/Sync/W");
    recovery.serverMoved("/Sync/V", "/Sync/T");
    EXPECT_EQ(recovery.placeHere("/Sync/D/f.txt"), "/Sync/D/f.txt");
    EXPECT_EQ(recovery.placeHere("/Sync/T/f.txt"), "/Sync/W/f.txt");
}

// An upload whose file went from the server while the edit waited follows
// the file's move: sent at once when the move is made here already, else
// handed to whoever makes it, once, and not for ever.
TEST_F(Races, SendAnEditWhoseFileMovedMeanwhileFromTheNewPlace)
{
    recovery.serverMoved("/Sync/P", "/Sync/Q");
    makeLocal("/Q/a.txt");
    recovery.awaitMove("/Sync/P/a.txt");
    EXPECT_EQ(scheduled, QStringList{"1,1 ~/Q/a.txt -> /Sync/Q/a.txt"});

    recovery.awaitMove("/Sync/R/b.txt");
    recovery.awaitMove("/Sync/c.txt");
    EXPECT_EQ(recovery.takeEditsAwaitingMove("/Sync/R"), QStringList{"/Sync/R/b.txt"});
    EXPECT_TRUE(recovery.takeEditsAwaitingMove("/Sync/R").isEmpty()) << "handed out once";
    clock += RaceRecovery::kFollowDeletesFor + std::chrono::seconds(1);
    EXPECT_TRUE(recovery.takeEditsAwaitingMove("/Sync/c.txt").isEmpty()) << "an edit of long ago waits no more";
}

TEST_F(Races, GoAnotherWay)
{
    // An item sent as new takes the records of its last transfers along: what
    // is still as it last came down is then not sent over the server's copy.
    struct Case {
        const char* name;
        QString from, to;
        QStringList scheduled;
        QStringList recordsMoved;
    };
    recovery.serverMoved("/Sync/P", "/Sync/Q");
    knownRemotely << "/Sync/Q/a.txt";
    makeLocal("/Q/z.txt");
    makeLocal("/R");
    const Case cases[] = {
        {"a file renamed in a folder the other computer renamed", "/Sync/P/a.txt", "/Sync/P/z.txt",
         {"2,1 /Sync/Q/a.txt -> /Sync/Q/z.txt"}, {}},
        {"an item the other computer renamed or deleted itself", "/Sync/P", "/Sync/R", {"1,1 ~/R -> /Sync/R"},
         {"~/P -> ~/R"}},
        {"a file of a renamed folder the server no longer has", "/Sync/P/gone.txt", "/Sync/P/z.txt",
         {"1,1 ~/Q/z.txt -> /Sync/Q/z.txt"}, {"~/Q/gone.txt -> ~/Q/z.txt"}},
        {"an item renamed again here since", "/Sync/S", "/Sync/T", {}, {}},
        {"an item moved into a folder whose name another folder took again after a rename here kept both",
         "/Sync/x.txt", "/Sync/U/y.txt", {"1,1 ~/U/y.txt -> /Sync/U/y.txt"}, {"~/x.txt -> ~/U/y.txt"}},
        {"an item moved into such a folder before the rename here ended", "/Sync/x.txt", "/Sync/U/w.txt",
         {"1,1 ~/U (copy)/w.txt -> /Sync/U (copy)/w.txt"}, {"~/x.txt -> ~/U (copy)/w.txt"}},
    };
    recovery.renamingHere("/Sync/T0", "/Sync/U");
    recovery.renamedHere("/Sync/T0", "/Sync/U (copy)");
    makeLocal("/U/y.txt");
    makeLocal("/U (copy)/w.txt");
    for (const Case& test : cases) {
        scheduled.clear();
        recordsMoved.clear();
        recovery.sendAnotherWay(test.from, test.to, Op::kConflictModeKeepBoth);
        EXPECT_EQ(scheduled, test.scheduled) << test.name;
        EXPECT_EQ(recordsMoved, test.recordsMoved) << test.name;
    }
}

// A rename sent again goes instead of the failed one: what waited for that
// one (an item added under the new name) waits for the rename.
TEST_F(Races, ARenameSentAgainGoesInsteadOfTheFailedOne)
{
    recovery.serverMoved("/Sync/P", "/Sync/Q");
    knownRemotely << "/Sync/Q/a";
    auto failed = Op::create(Op::kTypeRename, Op::kDirectionUpload);
    failed->setPath("/Sync/P/a");
    failed->setAdditionalPath("/Sync/Q/b");
    recovery.sendAnotherWay(failed->path(), failed->additionalPath(), Op::kConflictModeKeepBoth, failed.get());
    EXPECT_EQ(scheduled, QStringList{"2,1 /Sync/Q/a -> /Sync/Q/b instead of /Sync/P/a"});
}

// What changed under the old name and was not sent yet goes up from the new one.
TEST_F(Races, SendWhatARenamedItemGotUnderItsOldName)
{
    makeLocal("/R/new.txt");
    makeLocal("/S.txt");
    makeLocal("/U.txt");
    edited << "/S.txt";
    recovery.renamedHere("/Sync/P", "/Sync/R");
    recovery.renamedHere("/Sync/Q.txt", "/Sync/S.txt");
    recovery.renamedHere("/Sync/T.txt", "/Sync/U.txt");
    EXPECT_EQ(scheduled, (QStringList{"1,1 ~/R -> /Sync/R", "1,1 ~/S.txt -> /Sync/S.txt"}));
    EXPECT_EQ(recovery.followed("/Sync/P/new.txt"), "/Sync/R/new.txt");
}

// A delete of a file alone whose file went with its folder on the server goes
// again at the file's new place, now or once the move is known; the files of
// a folder removed as a whole, and an item renamed itself, keep theirs off.
TEST_F(Races, FollowADeleteOfAFileAloneIntoTheFolderItsFileMovedWith)
{
    const QVariantMap known{{kQVOperationOptionKnownItems, QVariantMap{{QString(), QVariantList{2, 3, 100}}}}};
    QVariantMap alone = known;
    alone.insert(kQVOperationOptionItemAlone, true);
    knownRemotely << "/Sync/Q/b.txt";
    recovery.serverMoved("/Sync/P", "/Sync/Q");
    recovery.followDelete("/Sync/P/b.txt", alone);
    recovery.followDelete("/Sync/P/c.txt", alone);   // not at the new place either
    EXPECT_EQ(scheduled, QStringList{"3,1 /Sync/Q/b.txt -> "});

    scheduled.clear();
    recovery.followDelete("/Sync/R/c.txt", alone);
    recovery.followDelete("/Sync/T", alone);
    recovery.followDelete("/Sync/V/d.txt", known);
    EXPECT_TRUE(scheduled.isEmpty());
    recovery.serverMoved("/Sync/R", "/Sync/S");
    recovery.serverMoved("/Sync/T", "/Sync/U");
    recovery.serverMoved("/Sync/V", "/Sync/W");
    EXPECT_EQ(scheduled, QStringList{"3,1 /Sync/S/c.txt -> "});
    scheduled.clear();
    recovery.serverMoved("/Sync/S", "/Sync/X");
    EXPECT_TRUE(scheduled.isEmpty()) << "a followed delete goes once";
}

// A delete of a file alone that went through just before the other computer
// renamed its folder follows the file too (the other computer sends the
// folder's files again after its rename), for a while; this computer's own
// renames and deletes of files of a folder removed as a whole never follow.
TEST_F(Races, FollowADeleteThatWentThroughJustBeforeTheFolderMoved)
{
    const QVariantMap known{{kQVOperationOptionKnownItems, QVariantMap{{QString(), QVariantList{2, 3, 100}}}}};
    QVariantMap alone = known;
    alone.insert(kQVOperationOptionItemAlone, true);
    recovery.deletedHere("/Sync/P/a.txt", alone);
    recovery.deletedHere("/Sync/P/b.txt", known);
    recovery.deletedHere("/Sync/R/c.txt", alone);
    recovery.deletedHere("/Sync/T/d.txt", alone);
    recovery.renamedHere("/Sync/T", "/Sync/U");
    recovery.serverMoved("/Sync/P", "/Sync/Q");
    EXPECT_EQ(scheduled, QStringList{"3,1 /Sync/Q/a.txt -> "});

    scheduled.clear();
    clock += RaceRecovery::kFollowDeletesFor + std::chrono::seconds(1);
    recovery.serverMoved("/Sync/R", "/Sync/S");
    EXPECT_TRUE(scheduled.isEmpty()) << "a delete of long ago does not follow";
}

// A delete sent again at its item's new place that finds nothing there (the
// other computer removed the item itself) follows no further: a later move of
// the folder brings other items, such as a file the user moved in since.
TEST_F(Races, AFollowedDeleteThatFindsNothingFollowsNoFurther)
{
    const QVariantMap alone{{kQVOperationOptionKnownItems, QVariantMap{{QString(), QVariantList{2, 3, 100}}}},
                            {kQVOperationOptionItemAlone, true}};
    recovery.deletedHere("/Sync/P/a.txt", alone);
    recovery.serverMoved("/Sync/P", "/Sync/Q");
    ASSERT_EQ(scheduled, QStringList{"3,1 /Sync/Q/a.txt -> "});
    ASSERT_TRUE(lastScheduled);
    scheduled.clear();
    // What a delete that found its item gone asks for.
    recovery.followDelete(lastScheduled->path(), lastScheduled->options());
    recovery.serverMoved("/Sync/Q", "/Sync/R");
    EXPECT_TRUE(scheduled.isEmpty()) << qPrintable(scheduled.join(u", "));
}

// Both computers renamed a folder alike and only this one removed an item of
// it (a rename inside it sends its source's delete): the delete follows the
// item, now or once the server's move is known; not when the server moved
// the folder elsewhere, nor for a folder this computer did not rename.
TEST_F(Races, FollowADeleteInAFolderBothComputersRenamedAlike)
{
    const QVariantMap known{{kQVOperationOptionKnownItems, QVariantMap{{QString(), QVariantList{2, 3, 100}}}}};
    recovery.renamingHere("/Sync/P", "/Sync/Q");
    recovery.renamingHere("/Sync/R", "/Sync/S");
    recovery.followDelete("/Sync/P/a", known);
    recovery.followDelete("/Sync/R/b", known);
    recovery.followDelete("/Sync/T/c", known);
    recovery.serverMoved("/Sync/P", "/Sync/Q");
    recovery.serverMoved("/Sync/R", "/Sync/X");
    recovery.serverMoved("/Sync/T", "/Sync/U");
    EXPECT_EQ(scheduled, QStringList{"3,1 /Sync/Q/a -> "});

    scheduled.clear();
    knownRemotely << "/Sync/Q/d" << "/Sync/X/e";
    recovery.followDelete("/Sync/P/d", known);
    recovery.followDelete("/Sync/R/e", known);
    EXPECT_EQ(scheduled, QStringList{"3,1 /Sync/Q/d -> "});
    EXPECT_EQ(recovery.placeHere("/Sync/R/e/f"), "/Sync/S/e/f");
    EXPECT_EQ(recovery.placeHere("/Sync/R"), "/Sync/R");
}

// The same when the item was removed after this computer's rename, below the
// new name, before the server's move of the folder was known here: the delete
// found nothing there, and goes again once the move brings the item (at once
// when the move came in before the delete's failure was told); not when
// the server's move went to another name, nor for a folder not renamed here.
TEST_F(Races, FollowADeleteBelowTheNewNameOfAFolderBothComputersRenamedAlike)
{
    const QVariantMap alone{{kQVOperationOptionKnownItems, QVariantMap{{QString(), QVariantList{2, 3, 100}}}},
                            {kQVOperationOptionItemAlone, true}};
    recovery.renamingHere("/Sync/P", "/Sync/Q");
    recovery.renamingHere("/Sync/R", "/Sync/S");
    recovery.followDelete("/Sync/Q/sub/a", alone);
    recovery.followDelete("/Sync/S/b", alone);
    recovery.followDelete("/Sync/U/c", alone);
    EXPECT_TRUE(scheduled.isEmpty());
    recovery.serverMoved("/Sync/P", "/Sync/Q");
    recovery.serverMoved("/Sync/R", "/Sync/X");
    recovery.serverMoved("/Sync/T", "/Sync/U");
    EXPECT_EQ(scheduled, QStringList{"3,1 /Sync/Q/sub/a -> "});

    // The server's move came in before the delete's failure was told.
    scheduled.clear();
    recovery.followDelete("/Sync/Q/late", alone);
    recovery.followDelete("/Sync/S/late", alone);
    EXPECT_EQ(scheduled, QStringList{"3,1 /Sync/Q/late -> "});
}

// This computer's rename of a folder went to a conflict copy's name (the
// asked name was taken meanwhile, and both were kept): a delete of a file
// alone made below the asked name follows the folder there, whether it found
// its file gone before the rename ended or after; not one of a file the
// server does not hold there, nor one below a rename that went as asked.
TEST_F(Races, FollowADeleteIntoTheNameARenameHereKeptBothAs)
{
    const QVariantMap alone{{kQVOperationOptionKnownItems, QVariantMap{{QString(), QVariantList{2, 3, 100}}}},
                            {kQVOperationOptionItemAlone, true}};
    recovery.renamingHere("/Sync/P", "/Sync/Q");
    recovery.renamingHere("/Sync/R", "/Sync/S");
    recovery.followDelete("/Sync/Q/a.txt", alone);
    EXPECT_TRUE(scheduled.isEmpty());
    knownRemotely << "/Sync/Q (copy)/b.txt" << "/Sync/S/d.txt";
    recovery.renamedHere("/Sync/P", "/Sync/Q (copy)");
    recovery.renamedHere("/Sync/R", "/Sync/S");
    EXPECT_EQ(scheduled, QStringList{"3,1 /Sync/Q (copy)/a.txt -> "});

    scheduled.clear();
    recovery.followDelete("/Sync/Q/b.txt", alone);
    recovery.followDelete("/Sync/Q/c.txt", alone);
    recovery.followDelete("/Sync/S/d.txt", alone);
    EXPECT_EQ(scheduled, QStringList{"3,1 /Sync/Q (copy)/b.txt -> "});
}

// A rename made inside such a folder under the asked name goes again inside
// the name the server kept the folder under; so it does when this computer
// had renamed another folder away from the asked name before (that folder's
// new place holds nothing of the item).
TEST_F(Races, RenameAgainInsideTheNameARenameHereKeptBothAs)
{
    // The folder renamed here, the name asked for, the name the server kept it under.
    const struct {
        const char* renamed;
        const char* asked;
        const char* kept;
        const char* leftTheNameBefore; // another folder this computer renamed away from the asked name first
    } cases[] = {
        {"/Sync/P", "/Sync/Q", "/Sync/Q (copy)", nullptr},
        {"/Sync/L", "/Sync/M", "/Sync/M (copy)", "/Sync/N"},
    };
    QStringList expected;
    for (const auto& c : cases) {
        const QString asked = QString::fromUtf8(c.asked);
        const QString kept = QString::fromUtf8(c.kept);
        if (c.leftTheNameBefore) {
            recovery.renamingHere(asked, c.leftTheNameBefore);
            recovery.renamedHere(asked, c.leftTheNameBefore);
        }
        recovery.renamingHere(c.renamed, asked);
        recovery.renamedHere(c.renamed, kept);
        knownRemotely << kept + "/a.txt";
        recovery.sendAnotherWay(asked + "/a.txt", asked + "/b.txt", Op::kConflictModeKeepBoth);
        expected << QStringLiteral("2,1 %1/a.txt -> %1/b.txt").arg(kept);
        EXPECT_EQ(scheduled, expected) << c.asked;
    }
}

// A download that waited behind the move of its folder comes from the new
// place, whether the cached tree holds it there or not (the download asks
// the server); one below no known move is left alone.
TEST_F(Races, FetchAnItemThatMovedWithItsFolderFromTheNewPlace)
{
    recovery.renamedHere("/Sync/P", "/Sync/Q");
    knownRemotely << "/Sync/Q/new.txt";
    scheduled.clear();
    EXPECT_TRUE(recovery.downloadFromNewPlace(*downloadOf("/Sync/P/new.txt")));
    EXPECT_EQ(scheduled, QStringList{QStringLiteral("1,2 /Sync/Q/new.txt -> %1/Q/new.txt").arg(local.path())});

    scheduled.clear();
    EXPECT_TRUE(recovery.downloadFromNewPlace(*downloadOf("/Sync/P/unknown.txt")));
    EXPECT_EQ(scheduled, QStringList{QStringLiteral("1,2 /Sync/Q/unknown.txt -> %1/Q/unknown.txt").arg(local.path())});
    scheduled.clear();
    EXPECT_FALSE(recovery.downloadFromNewPlace(*downloadOf("/Sync/R/new.txt")));
    EXPECT_FALSE(recovery.downloadFromNewPlace(*downloadOf("/Sync/Q/new.txt")));
    EXPECT_TRUE(scheduled.isEmpty());
}

// A download whose item went with this computer's rename of a folder above,
// while the rename is under way, comes from the rename's new place once it
// ends (the server may have kept both, under a name not known before); one
// below no rename under way is left alone.
TEST_F(Races, FetchAnItemThatWentWithARenameHereOnceTheRenameEnds)
{
    recovery.renamedHere("/Sync/P", "/Sync/Q");
    recovery.renamingHere("/Sync/Q/sub", "/Sync/Q/docs");
    scheduled.clear();
    EXPECT_TRUE(recovery.downloadFromNewPlace(*downloadOf("/Sync/P/sub/it.txt")));
    EXPECT_TRUE(recovery.downloadFromNewPlace(*downloadOf("/Sync/Q/sub/b.txt")));
    EXPECT_FALSE(recovery.downloadFromNewPlace(*downloadOf("/Sync/R/x.txt")));
    EXPECT_TRUE(scheduled.isEmpty());
    recovery.renamedHere("/Sync/Q/sub", "/Sync/Q/docs (copy)");
    const QString fetched = QStringLiteral("1,2 /Sync/Q/docs (copy)/%1 -> ") + local.path() + "/Q/docs (copy)/%1";
    EXPECT_EQ(scheduled, QStringList({fetched.arg("it.txt"), fetched.arg("b.txt")}));
    // Once the rename has ended, a download follows it at once.
    scheduled.clear();
    EXPECT_TRUE(recovery.downloadFromNewPlace(*downloadOf("/Sync/Q/sub/late.txt")));
    EXPECT_EQ(scheduled, QStringList{fetched.arg("late.txt")});

    // A rename that failed is under way no longer: nothing waits for it.
    recovery.renamingHere("/Sync/Q/other", "/Sync/Q/renamed");
    auto failed = Op::create(Op::kTypeRename, Op::kDirectionUpload);
    failed->setPath("/Sync/Q/other");
    failed->setAdditionalPath("/Sync/Q/renamed");
    EXPECT_FALSE(recovery.recover(*failed));
    EXPECT_FALSE(recovery.downloadFromNewPlace(*downloadOf("/Sync/Q/other/c.txt")));
}

// An upload made under the name this computer asked for a folder, which the
// server kept as another name (both kept), goes up from the folder's new
// place; one whose file is simply gone, or below a rename that went as
// asked, is left alone.
TEST_F(Races, SendAnUploadFromTheNameARenameHereKeptBothAs)
{
    const auto uploadOf = [this](const QString& relative) {
        auto upload = Op::create(Op::kTypeSync, Op::kDirectionUpload);
        upload->setPath(local.path() + relative);
        upload->setAdditionalPath("/Sync" + relative);
        return upload;
    };
    recovery.renamingHere("/Sync/P", "/Sync/Q");
    recovery.renamingHere("/Sync/R", "/Sync/S");
    recovery.renamedHere("/Sync/P", "/Sync/Q (copy)");
    recovery.renamedHere("/Sync/R", "/Sync/S");
    makeLocal("/Q (copy)/a.txt");
    makeLocal("/S/b.txt");
    scheduled.clear();
    EXPECT_TRUE(recovery.uploadFromNewPlace(*uploadOf("/Q/a.txt")));
    EXPECT_EQ(scheduled, QStringList{QStringLiteral("1,1 ~/Q (copy)/a.txt -> /Sync/Q (copy)/a.txt")});

    scheduled.clear();
    EXPECT_FALSE(recovery.uploadFromNewPlace(*uploadOf("/Q/gone.txt")));
    EXPECT_FALSE(recovery.uploadFromNewPlace(*uploadOf("/S/b.txt")));
    EXPECT_TRUE(scheduled.isEmpty());
}

// An upload that waited while the other computer's rename of a folder above
// its file came here through the change list (the engine moved the folder
// here) goes up from the file's place there.
TEST_F(Races, SendAnUploadFromWhereTheOtherComputersRenameTookItsFolder)
{
    auto upload = Op::create(Op::kTypeSync, Op::kDirectionUpload);
    upload->setPath(local.path() + "/P/sub/a.txt");
    upload->setAdditionalPath("/Sync/P/sub/a.txt");
    makeLocal("/Q/sub/a.txt");
    EXPECT_FALSE(recovery.uploadFromNewPlace(*upload)) << "no move known yet";
    recovery.serverMoved("/Sync/P", "/Sync/Q");
    scheduled.clear();
    EXPECT_TRUE(recovery.uploadFromNewPlace(*upload));
    EXPECT_EQ(scheduled, QStringList{QStringLiteral("1,1 ~/Q/sub/a.txt -> /Sync/Q/sub/a.txt")});
}

TEST_F(Races, LeaveOtherFailuresAlone)
{
    auto refused = Op::create(Op::kTypeRename, Op::kDirectionUpload);
    refused->setPath("/Sync/P");
    refused->setAdditionalPath("/Sync/R");
    EXPECT_FALSE(recovery.recover(*refused));
    EXPECT_TRUE(scheduled.isEmpty());
}

} // namespace
