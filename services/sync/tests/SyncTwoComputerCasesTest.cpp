// Fixed two-computer cases, each a way two-way sync once lost an edit or
// never settled: a change made while the server is away, an edit against a
// delete, two files alike in size and time, conflict copies of both
// computers, and "keep both" beside other edits in the same folder. Each
// ends with both computers and the server settled and equal, and with every
// edit somewhere a user can find it.
#include "services/sync/tests/TwoComputers.h"
#include "services/sync/tests/UserWorkload.h"

#include "platform/testsupport/ServiceBusPolling.h"

#include <gtest/gtest.h>

#include <QRegularExpression>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>

#include <algorithm>
#include <functional>
#include <ostream>
#include <memory>

namespace {

constexpr auto kSettleLimit = std::chrono::seconds(120);
constexpr auto kStepLimit = std::chrono::seconds(60);
constexpr int kFirst = 0;
constexpr int kSecond = 1;
constexpr qsizetype kFileSize = 4096;
// Long enough for the other computer to send a file meanwhile.
constexpr int kDeleteHeldMs = 8000;
constexpr int kRenameHeldMs = 10000;
// Of each computer's log, in a failure's message.
constexpr int kLogDigestLines = 60;

// The line that makes a written content unique, for messages of a readable length.
std::string headOf(const QByteArray& contents)
{
    return contents.left(contents.indexOf('\n')).toStdString();
}

class SyncTwoComputerCases : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A parameterised case's name holds a '/', which would nest the remote folder.
        const QString name = QString::fromLatin1(::testing::UnitTest::GetInstance()->current_test_info()->name())
                                 .replace(u'/', u'-');
        m_rig = std::make_unique<TwoComputers>('/' + name, QStringLiteral("kQVKeepBoth"));
        ASSERT_TRUE(m_rig->error().isEmpty()) << qPrintable(m_rig->error());
        for (int index = 0; index < TwoComputers::kComputers; ++index)
            m_people.push_back(std::make_unique<UserWorkload>(m_rig->computerName(index), m_rig->localRoot(index), index));
    }

    UserWorkload& person(int index) { return *m_people[index]; }
    QString remotePath(const QString& relative) const { return m_rig->remoteFolder() + u'/' + relative; }

    // Everything settled, the same everywhere, and each of the contents is somewhere.
    void expectSettledKeeping(const std::vector<QByteArray>& contents)
    {
        ASSERT_TRUE(m_rig->waitUntilSettled(kSettleLimit)) << qPrintable(m_rig->differences().join('\n')) << logs();
        std::map<QByteArray, QString> required;
        for (const QByteArray& data : contents)
            required[ServerFileSpace::digestOf(data)] = QString::fromUtf8(data.left(data.indexOf('\n')));
        EXPECT_EQ(m_rig->lostContents(required).join('\n').toStdString(), "") << "lost" << logs();
        EXPECT_EQ(m_rig->differences().join('\n').toStdString(), "") << "differences" << logs();
    }

    void settleWith(const QString& relative, const QByteArray& contents)
    {
        person(kFirst).write(relative, contents);
        ASSERT_TRUE(m_rig->waitUntilSettled(kSettleLimit)) << logs();
        ASSERT_EQ(headOf(m_rig->local(kSecond).files[relative]), headOf(contents));
    }

    // Both computers hold P/a.txt and P/b.txt, whose contents are added to `written`.
    void settleWithFolder(std::vector<QByteArray>* written)
    {
        for (const QString& relative : {QStringLiteral("P/a.txt"), QStringLiteral("P/b.txt")}) {
            written->push_back(person(kFirst).uniqueContents(kFileSize));
            person(kFirst).write(relative, written->back());
        }
        ASSERT_TRUE(m_rig->waitUntilSettled(kSettleLimit)) << logs();
    }

    // The first computer renames P to Q, its rename held on its way (for
    // kDeleteHeldMs) while the second makes Q/new.txt, whose contents are
    // added to `kept`.
    void renameOntoANameTakenMeanwhile(std::vector<QByteArray>* kept)
    {
        ASSERT_TRUE(m_rig->server().setDelay("api/1/qss/rename", kDeleteHeldMs, 1));
        ASSERT_TRUE(person(kFirst).move("P", "Q"));
        ASSERT_TRUE(platform::testing::pollUntil([&] { return renameHeld(); }, kStepLimit)) << logs();
        kept->push_back(person(kSecond).uniqueContents(kFileSize));
        person(kSecond).write("Q/new.txt", kept->back());
    }

    // The first computer renames P to Q and the server has it, while the
    // change list is refused to both: the second hears of it only once the
    // hooks are reset.
    void renamePToQUnheardByTheSecond()
    {
        ASSERT_TRUE(m_rig->server().setFault("api/1/qss/updates", 503, QJsonObject{{"success", false}}, -1));
        ASSERT_NO_FATAL_FAILURE(moveOnTheFirst("P", "Q", "Q/a.txt"));
    }

    // The first computer moves an item, and the server has `landmark` (a file
    // at the new place) once the move reached it.
    void moveOnTheFirst(const char* from, const char* to, const char* landmark)
    {
        ASSERT_TRUE(person(kFirst).move(QString::fromUtf8(from), QString::fromUtf8(to)));
        ASSERT_TRUE(platform::testing::pollUntil(
            [&] { return m_rig->remote().files.contains(QString::fromUtf8(landmark)); }, kStepLimit))
            << logs();
    }

    // The first computer makes a file and the second has it: the second has
    // read the change list up to there (a change list refused for a while is
    // asked for again after a pause longer than a settled look).
    void heardOfTheFirstSince(std::vector<QByteArray>* kept)
    {
        kept->push_back(person(kFirst).uniqueContents(kFileSize));
        person(kFirst).write("later.txt", kept->back());
        ASSERT_TRUE(platform::testing::pollUntil([&] { return m_rig->local(kSecond).files.contains("later.txt"); },
                                                 kStepLimit))
            << logs();
    }

    bool hookActedOn(const QString& relative, const QString& hook) const { return m_rig->hookActedOn(relative, hook); }

    // A rename call is held on its way (a rename names no single file the
    // hooks could match).
    bool renameHeld() const
    {
        const QJsonArray requests = m_rig->server().admin("requests", {}, false).json().value("requests").toArray();
        return std::any_of(requests.begin(), requests.end(), [](const QJsonValue& request) {
            return request.toObject().value("hook").toString() == "delay"
                && request.toObject().value("path").toString().endsWith("qss/rename");
        });
    }

    // The computer edits the file and cannot send the edit: the server refuses
    // its uploads until the hooks are reset.
    void editWithoutSending(int index, const QString& relative, QByteArray* edited)
    {
        ASSERT_TRUE(m_rig->server().setFault("api/2/qss/upload_chunk", 503, QJsonObject{{"success", false}}, -1,
                                             remotePath(relative)));
        *edited = person(index).uniqueContents(kFileSize);
        person(index).write(relative, *edited);
        ASSERT_TRUE(platform::testing::pollUntil([&] { return hookActedOn(relative, "fault"); }, kStepLimit)) << logs();
    }

    // The service failed to send some work (the request layer's own repeats
    // are over), which it sends again once the server answers.
    bool gaveUp(int index) const
    {
        const QStringList lines = m_rig->computer(index).serviceLog().split(u'\n');
        // After the program, process and severity that begin every log line.
        static const QRegularExpression gaveUpLine(QStringLiteral("^\\S+\\[\\d+\\] \\w+: connectionDidFailWithError"));
        return std::any_of(lines.begin(), lines.end(), [](const QString& line) {
            return gaveUpLine.match(line).hasMatch() && !line.contains(QStringLiteral("qss/updates"));
        });
    }

    std::string logs() const
    {
        const QString folder = QDir::temp().filePath(QStringLiteral("sync-case-%1").arg(m_rig->remoteFolder().mid(1)));
        m_rig->keepLogs(folder);
        return "\n" + m_rig->logDigest(kLogDigestLines).toStdString() + "service logs in " + folder.toStdString();
    }

    std::unique_ptr<TwoComputers> m_rig;
    std::vector<std::unique_ptr<UserWorkload>> m_people;
};

// What is changed while the server cannot be reached goes once it answers
// again, without a restart of the service.
TEST_F(SyncTwoComputerCases, ChangesMadeDuringAnOutageGoWhenTheServerIsBack)
{
    settleWith("a.txt", person(kFirst).uniqueContents(kFileSize));
    m_rig->server().stop();
    const QByteArray edited = person(kFirst).uniqueContents(kFileSize);
    const QByteArray added = person(kSecond).uniqueContents(kFileSize);
    person(kFirst).write("a.txt", edited);
    person(kSecond).write("new.txt", added);
    ASSERT_TRUE(platform::testing::pollUntil([&] { return gaveUp(kFirst) && gaveUp(kSecond); }, kStepLimit)) << logs();
    QString error;
    ASSERT_TRUE(m_rig->server().start(&error)) << qPrintable(error);
    expectSettledKeeping({edited, added});
    EXPECT_EQ(headOf(m_rig->remote().files["a.txt"]), headOf(edited));
}

// The second computer copies over a file keeping its size and time, and the
// first deletes the file while the second compares its copy with the server
// (its question held here on its way): the copy goes up as a new file.
TEST_F(SyncTwoComputerCases, ACopyKeepingSizeAndTimeGoesUpWhenTheOtherDeletesTheFileMeanwhile)
{
    settleWith("a.txt", person(kFirst).uniqueContents(kFileSize));
    const QJsonObject held{{"path", "api/1/qss/sha1"}, {"filepath", remotePath("a.txt")}, {"milliseconds", kDeleteHeldMs}};
    ASSERT_EQ(m_rig->server().admin("delay", held).status, 200);
    const QByteArray copied = person(kSecond).uniqueContents(kFileSize);
    person(kSecond).overwriteKeepingTime("a.txt", copied);
    ASSERT_TRUE(platform::testing::pollUntil([&] { return hookActedOn("a.txt", "delay"); }, kStepLimit)) << logs();
    ASSERT_TRUE(person(kFirst).remove("a.txt"));
    ASSERT_TRUE(platform::testing::pollUntil([&] { return !m_rig->remote().files.contains("a.txt"); }, kStepLimit))
        << logs();
    expectSettledKeeping({copied});
    EXPECT_EQ(headOf(m_rig->local(kFirst).files["a.txt"]), headOf(copied));
}

// The first removes P/b.txt (its delete held on its way), renames P to Q and
// another folder, new here, to P; the rename waits for the delete. Meanwhile
// the second copies over P/a.txt keeping size and time, and the list tells
// the first of it before its rename has started: the new version belongs to
// Q/a.txt here, not to the new P.
TEST_F(SyncTwoComputerCases, ACopyKeepingSizeAndTimeReachesAFolderWhoseRenameWaitsHere)
{
    std::vector<QByteArray> kept;
    settleWithFolder(&kept);
    kept.pop_back();   // P/b.txt, which the first removes
    constexpr int kHeldMs = 15000;
    const QJsonObject held{{"path", "api/1/qss/delete"}, {"filepath", remotePath("P/b.txt")}, {"milliseconds", kHeldMs}};
    ASSERT_EQ(m_rig->server().admin("delay", held).status, 200);
    ASSERT_TRUE(person(kFirst).remove("P/b.txt"));
    ASSERT_TRUE(platform::testing::pollUntil([&] { return hookActedOn("P/b.txt", "delay"); }, kStepLimit)) << logs();
    ASSERT_TRUE(person(kFirst).move("P", "Q"));
    kept.push_back(person(kFirst).uniqueContents(kFileSize));
    person(kFirst).write("S/new.txt", kept.back());
    ASSERT_TRUE(person(kFirst).move("S", "P"));
    const QByteArray copied = person(kSecond).uniqueContents(kFileSize);
    person(kSecond).overwriteKeepingTime("P/a.txt", copied);
    kept.push_back(copied);
    expectSettledKeeping(kept);
    EXPECT_EQ(headOf(m_rig->local(kFirst).files["Q/a.txt"]), headOf(copied)) << logs();
}

// The first computer makes P with a file and renames P to Q while the
// second's download of the file is held on its way: the second renames its
// P, with the file being collected in it, once the list tells it of the
// rename. The download finds nothing at P, its partial file goes from where
// it is now, and the file comes to the second in Q.
TEST_F(SyncTwoComputerCases, AFolderRenamedThereWhileItsFileCameHereComesWithTheFile)
{
    const QByteArray contents = person(kFirst).uniqueContents(kFileSize);
    const QJsonObject held{{"path", "api/2/qss/download"}, {"filepath", remotePath("P/a.txt")}, {"milliseconds", kDeleteHeldMs}};
    ASSERT_EQ(m_rig->server().admin("delay", held).status, 200);
    person(kFirst).write("P/a.txt", contents);
    ASSERT_TRUE(platform::testing::pollUntil([&] { return hookActedOn("P/a.txt", "delay"); }, kStepLimit)) << logs();
    ASSERT_NO_FATAL_FAILURE(moveOnTheFirst("P", "Q", "Q/a.txt"));
    expectSettledKeeping({contents});
    EXPECT_EQ(headOf(m_rig->local(kSecond).files["Q/a.txt"]), headOf(contents));
}

// A file made while the service was stopped goes up at its start even when
// the start's download, which comes first, fails once (a file of the other
// computer's that could not be fetched): its repeat lets the upload go.
TEST_F(SyncTwoComputerCases, AFileMadeWhileStoppedGoesUpWhenTheStartsDownloadFailedOnce)
{
    settleWith("a.txt", person(kFirst).uniqueContents(kFileSize));
    ASSERT_TRUE(m_rig->computer(kSecond).stopService());
    const QByteArray other = person(kFirst).uniqueContents(kFileSize);
    person(kFirst).write("b.txt", other);
    ASSERT_TRUE(platform::testing::pollUntil([&] { return m_rig->remote().files["b.txt"] == other; }, kStepLimit)) << logs();
    const QByteArray added = person(kSecond).uniqueContents(kFileSize);
    person(kSecond).write("new.txt", added);
    ASSERT_TRUE(m_rig->server().setFault("api/2/qss/download", 503, QJsonObject{{"success", false}}, -1, remotePath("b.txt")));
    ASSERT_TRUE(m_rig->startService(kSecond));
    ASSERT_TRUE(platform::testing::pollUntil([&] { return hookActedOn("b.txt", "fault"); }, kStepLimit)) << logs();
    ASSERT_TRUE(platform::testing::pollUntil(
        [&] { return m_rig->computer(kSecond).serviceLog().contains(QStringLiteral("did not succeed; its upload waits")); },
        kStepLimit))
        << "the start's download never failed" << logs();
    ASSERT_TRUE(m_rig->server().resetHooks());
    ASSERT_TRUE(platform::testing::pollUntil([&] { return m_rig->remote().files.contains("new.txt"); }, kSettleLimit))
        << "the file made while the service was stopped never went up" << logs();
    expectSettledKeeping({other, added});
}

// A delete made while the server cannot be reached goes once it answers again.
TEST_F(SyncTwoComputerCases, ADeleteMadeDuringAnOutageGoesWhenTheServerIsBack)
{
    const QByteArray kept = person(kFirst).uniqueContents(kFileSize);
    person(kFirst).write("b.txt", kept);
    settleWith("a.txt", person(kFirst).uniqueContents(kFileSize));
    m_rig->server().stop();
    ASSERT_TRUE(person(kFirst).remove("a.txt"));
    ASSERT_TRUE(platform::testing::pollUntil([&] { return gaveUp(kFirst); }, kStepLimit)) << logs();
    QString error;
    ASSERT_TRUE(m_rig->server().start(&error)) << qPrintable(error);
    expectSettledKeeping({kept});
    EXPECT_FALSE(m_rig->local(kSecond).files.contains("a.txt"));
}

// The first computer deletes a file whose edit the second has not sent yet:
// the edit wins and comes back on both.
TEST_F(SyncTwoComputerCases, AnEditWinsOverADeleteFromTheOtherComputer)
{
    settleWith("a.txt", person(kFirst).uniqueContents(kFileSize));
    QByteArray edited;
    ASSERT_NO_FATAL_FAILURE(editWithoutSending(kSecond, "a.txt", &edited));
    person(kFirst).remove("a.txt");
    ASSERT_TRUE(platform::testing::pollUntil([&] { return !m_rig->remote().files.contains("a.txt"); }, kStepLimit)) << logs();
    // The second computer has heard of the delete and keeps its edit to send.
    ASSERT_TRUE(platform::testing::pollUntil(
        [&] { return m_rig->computer(kSecond).serviceLog().contains(QStringLiteral("went on the server while")); },
        kStepLimit))
        << "the second computer never heard of the delete" << logs();
    ASSERT_TRUE(m_rig->server().resetHooks());
    expectSettledKeeping({edited});
    EXPECT_EQ(headOf(m_rig->local(kFirst).files["a.txt"]), headOf(edited));
}

// The second computer renames a file whose edit the first has not sent yet
// (its upload refused here until the rename has reached the first): the
// edit goes up under the new name.
TEST_F(SyncTwoComputerCases, AnEditGoesUpUnderTheNameTheOtherComputerGaveTheFile)
{
    settleWith("a.txt", person(kFirst).uniqueContents(kFileSize));
    QByteArray edited;
    ASSERT_NO_FATAL_FAILURE(editWithoutSending(kFirst, "a.txt", &edited));
    ASSERT_TRUE(person(kSecond).move("a.txt", "b.txt"));
    ASSERT_TRUE(platform::testing::pollUntil([&] { return m_rig->local(kFirst).files.contains("b.txt"); }, kStepLimit))
        << logs();
    ASSERT_TRUE(m_rig->server().resetHooks());
    expectSettledKeeping({edited});
    EXPECT_EQ(headOf(m_rig->remote().files["b.txt"]), headOf(edited));
}

// The first computer renames a file whose edit from the second reaches the
// server before the rename (held here on its way), which takes the edit to
// the new name there: the edit comes to the new name here too.
TEST_F(SyncTwoComputerCases, AnEditThatReachesTheServerBeforeTheRenameEndsUnderTheNewNameOnBoth)
{
    settleWith("c.txt", person(kFirst).uniqueContents(kFileSize));
    ASSERT_TRUE(m_rig->server().setDelay("api/1/qss/rename", kRenameHeldMs, 1));
    ASSERT_TRUE(person(kFirst).move("c.txt", "d.txt"));
    ASSERT_TRUE(platform::testing::pollUntil([&] { return renameHeld(); }, kStepLimit)) << logs();
    const QByteArray edited = person(kSecond).uniqueContents(kFileSize);
    person(kSecond).write("c.txt", edited);
    ASSERT_TRUE(platform::testing::pollUntil([&] { return m_rig->remote().files["c.txt"] == edited; }, kStepLimit)) << logs();
    ASSERT_FALSE(m_rig->remote().files.contains("d.txt")) << "the rename went before the edit" << logs();
    expectSettledKeeping({edited});
    EXPECT_EQ(headOf(m_rig->local(kFirst).files["d.txt"]), headOf(edited));
}

// The first computer renames a file, and the second sends its edit of the
// file (of another size) under the old name before it hears of the rename
// (the change list refused to both meanwhile), so the edit is a new file on
// the server. When the second hears of the rename, its edit stays under the
// old name, where the server holds it, and the renamed file comes down
// beside it: both computers end with both.
TEST_F(SyncTwoComputerCases, AFileRenamedThereComesDownBesideTheEditSentUnderItsOldName)
{
    const QByteArray original = person(kFirst).uniqueContents(kFileSize);
    settleWith("a.txt", original);
    ASSERT_TRUE(m_rig->server().setFault("api/1/qss/updates", 503, QJsonObject{{"success", false}}, -1));
    ASSERT_NO_FATAL_FAILURE(moveOnTheFirst("a.txt", "x.txt", "x.txt"));
    const QByteArray edited = person(kSecond).uniqueContents(kFileSize / 2);
    person(kSecond).write("a.txt", edited);
    ASSERT_TRUE(platform::testing::pollUntil([&] { return m_rig->remote().files["a.txt"] == edited; }, kStepLimit))
        << logs();
    ASSERT_TRUE(m_rig->server().resetHooks());
    // The change list goes again after its refused call's pause, longer than a settled look.
    ASSERT_TRUE(platform::testing::pollUntil([&] { return m_rig->local(kFirst).files.contains("a.txt"); }, kStepLimit))
        << "the first computer never heard of the edit" << logs();
    ASSERT_TRUE(platform::testing::pollUntil(
        [&] { return m_rig->computer(kSecond).serviceLog().contains(QStringLiteral("after the server moved it")); },
        kStepLimit))
        << "the second computer never heard of the rename" << logs();
    expectSettledKeeping({original, edited});
    EXPECT_EQ(headOf(m_rig->local(kSecond).files["x.txt"]), headOf(original));
}

// The first computer renames P to Q, then S to P, while the second adds a
// file to S, all before either hears of the other (the change list refused
// meanwhile). The first then reads its own renames in one list, with the
// second's file before them: the folder now called P keeps what it holds,
// here and on the server, and the new file is there too.
TEST_F(SyncTwoComputerCases, AFolderGivenTheNameOfOneRenamedHereKeepsWhatItHolds)
{
    std::vector<QByteArray> kept;
    settleWithFolder(&kept);
    kept.push_back(person(kFirst).uniqueContents(kFileSize));
    settleWith("S/d.txt", kept.back());
    ASSERT_TRUE(m_rig->server().setFault("api/1/qss/updates", 503, QJsonObject{{"success", false}}, -1));
    kept.push_back(person(kSecond).uniqueContents(kFileSize));
    person(kSecond).write("S/new.txt", kept.back());
    ASSERT_TRUE(platform::testing::pollUntil([&] { return m_rig->remote().files.contains("S/new.txt"); }, kStepLimit))
        << logs();
    ASSERT_NO_FATAL_FAILURE(moveOnTheFirst("P", "Q", "Q/a.txt"));
    ASSERT_NO_FATAL_FAILURE(moveOnTheFirst("S", "P", "P/d.txt"));
    ASSERT_TRUE(m_rig->server().resetHooks());
    // The change list goes again after its refused call's pause, longer than a settled look.
    ASSERT_TRUE(platform::testing::pollUntil([&] { return m_rig->local(kSecond).files.contains("Q/a.txt"); }, kStepLimit))
        << "the second computer never heard of the renames" << logs();
    expectSettledKeeping(kept);
    for (const char* relative : {"P/d.txt", "P/new.txt", "Q/a.txt", "Q/b.txt"})
        EXPECT_TRUE(m_rig->local(kFirst).files.contains(QString::fromUtf8(relative))) << relative << logs();
}

// Both computers rename a folder alike, the first one first; the second,
// which has not heard of it (the change list refused meanwhile), then
// removes a file under the new name. Its rename finds the folder gone, and
// its delete finds nothing at the new name in the tree it knows: once the
// list tells of the first's rename, the delete goes, and the file is gone
// on both computers and on the server.
TEST_F(SyncTwoComputerCases, AFileRemovedInAFolderBothComputersRenamedAlikeGoesOnceTheOthersRenameIsKnown)
{
    std::vector<QByteArray> kept;
    settleWithFolder(&kept);
    kept.erase(kept.begin());   // P/a.txt, which the second removes
    ASSERT_NO_FATAL_FAILURE(renamePToQUnheardByTheSecond());
    ASSERT_TRUE(person(kSecond).move("P", "Q"));
    ASSERT_TRUE(person(kSecond).remove("Q/a.txt"));
    ASSERT_TRUE(platform::testing::pollUntil(
        [&] {
            return m_rig->computer(kSecond).serviceLog().contains(
                QStringLiteral("Q/a.txt left the server's tree known here before its delete"));
        },
        kStepLimit))
        << logs();
    ASSERT_TRUE(m_rig->server().resetHooks());
    heardOfTheFirstSince(&kept);
    expectSettledKeeping(kept);
    EXPECT_FALSE(m_rig->remote().files.contains("Q/a.txt")) << logs();
    EXPECT_FALSE(m_rig->local(kFirst).files.contains("Q/a.txt"));
}

// Both computers rename a folder alike, the first one first, and the first
// edits a file in it; the second, which has not heard of either (the change
// list refused meanwhile), finds the folder gone when its rename goes and
// sends what it holds under the new name as new items. Its copy of the file,
// as it last came down, must not go over the first's edit.
TEST_F(SyncTwoComputerCases, AFolderBothComputersRenamedAlikeKeepsTheEditMadeInItOnTheServer)
{
    std::vector<QByteArray> kept;
    settleWithFolder(&kept);
    ASSERT_NO_FATAL_FAILURE(renamePToQUnheardByTheSecond());
    const QByteArray edited = person(kFirst).uniqueContents(kFileSize);
    person(kFirst).write("Q/a.txt", edited);
    ASSERT_TRUE(platform::testing::pollUntil([&] { return m_rig->remote().files["Q/a.txt"] == edited; }, kStepLimit))
        << logs();
    ASSERT_TRUE(person(kSecond).move("P", "Q"));
    ASSERT_TRUE(platform::testing::pollUntil(
        [&] { return m_rig->computer(kSecond).serviceLog().contains(QStringLiteral("Q; it goes up as a new item")); },
        kStepLimit))
        << logs();
    // The second's folder has gone up before the list is let through.
    const QString folderSent = m_rig->localRoot(kSecond) + QStringLiteral("/Q, success: true");
    ASSERT_TRUE(platform::testing::pollUntil(
        [&] { return m_rig->computer(kSecond).serviceLog().contains(folderSent); }, kStepLimit))
        << logs();
    ASSERT_TRUE(m_rig->server().resetHooks());
    kept.push_back(edited);
    heardOfTheFirstSince(&kept);
    expectSettledKeeping(kept);
    EXPECT_EQ(headOf(m_rig->remote().files["Q/a.txt"]), headOf(edited)) << logs();
    EXPECT_EQ(headOf(m_rig->local(kSecond).files["Q/a.txt"]), headOf(edited));
}

// A folder renamed and then made again under its old name is another
// folder. The second computer edits a file and moves it into the new folder
// while the first has moved it into the renamed one (the second hears of that
// only afterwards): the edit goes up where the second put it.
TEST_F(SyncTwoComputerCases, AnEditMovedIntoAFolderMadeAgainUnderARenamedFoldersNameGoesUpThere)
{
    person(kFirst).write("P/a.txt", person(kFirst).uniqueContents(kFileSize));
    settleWith("c.txt", person(kFirst).uniqueContents(kFileSize));
    ASSERT_TRUE(person(kFirst).move("P", "Q"));
    ASSERT_TRUE(m_rig->waitUntilSettled(kSettleLimit)) << logs();
    settleWith("P/b.txt", person(kFirst).uniqueContents(kFileSize));
    // Calls of the server's rename (which names no "filepath").
    const auto renames = [&] {
        const QJsonArray requests = m_rig->server().admin("requests", {}, false).json().value("requests").toArray();
        return std::count_if(requests.begin(), requests.end(), [](const QJsonValue& request) {
            return request.toObject().value("path").toString().endsWith("qss/rename");
        });
    };
    const auto renamesBefore = renames();
    ASSERT_TRUE(m_rig->server().setFault("api/1/qss/updates", 503, QJsonObject{{"success", false}}, -1));
    ASSERT_NO_FATAL_FAILURE(moveOnTheFirst("c.txt", "Q/c.txt", "Q/c.txt"));
    const QByteArray edited = person(kSecond).uniqueContents(kFileSize);
    person(kSecond).write("c.txt", edited);
    ASSERT_TRUE(person(kSecond).move("c.txt", "P/c.txt"));
    // The second computer's rename, after the first's, found its source gone.
    ASSERT_TRUE(platform::testing::pollUntil([&] { return renames() >= renamesBefore + 2; }, kStepLimit)) << logs();
    ASSERT_TRUE(m_rig->server().resetHooks());
    expectSettledKeeping({edited});
    EXPECT_EQ(headOf(m_rig->remote().files["P/c.txt"]), headOf(edited));
}

// The second computer renamed a folder and made one of the old name again
// since. The first moves a file of the new folder into a folder in it while
// the second renames that file (its rename held here on its way, so that the
// move comes first): the move is made in the new folder, and the renamed
// folder, which holds a file of that name too, is left alone.
TEST_F(SyncTwoComputerCases, AMoveInAFolderMadeAgainUnderARenamedFoldersNameLeavesTheRenamedFolderAlone)
{
    const QByteArray renamedFolders = person(kFirst).uniqueContents(kFileSize);
    person(kFirst).write("P/x.txt", renamedFolders);
    ASSERT_TRUE(m_rig->waitUntilSettled(kSettleLimit)) << logs();
    ASSERT_TRUE(person(kSecond).move("P", "Q"));
    ASSERT_TRUE(m_rig->waitUntilSettled(kSettleLimit)) << logs();
    const QByteArray moved = person(kSecond).uniqueContents(kFileSize);
    const QByteArray besides = person(kSecond).uniqueContents(kFileSize);
    person(kSecond).write("P/x.txt", moved);
    person(kSecond).write("P/S/z.txt", besides);
    ASSERT_TRUE(m_rig->waitUntilSettled(kSettleLimit)) << logs();
    ASSERT_TRUE(m_rig->server().setDelay("api/1/qss/rename", kRenameHeldMs, 1));
    ASSERT_TRUE(person(kSecond).move("P/x.txt", "P/y.txt"));
    ASSERT_TRUE(platform::testing::pollUntil([&] { return renameHeld(); }, kStepLimit)) << logs();
    ASSERT_TRUE(person(kFirst).move("P/x.txt", "P/S/x.txt"));
    expectSettledKeeping({renamedFolders, moved, besides});
    EXPECT_EQ(headOf(m_rig->local(kSecond).files["Q/x.txt"]), headOf(renamedFolders)) << "the renamed folder lost its file";
    EXPECT_EQ(headOf(m_rig->local(kSecond).files["P/S/x.txt"]), headOf(moved));
}

// Two computers make a file of one size in the same second: both contents
// stay, and both computers end with the same files.
TEST_F(SyncTwoComputerCases, TwoFilesOfOneSizeAndSecondBothStay)
{
    settleWith("start.txt", person(kFirst).uniqueContents(kFileSize));
    const QDateTime second = QDateTime::currentDateTime();
    std::vector<QByteArray> written;
    for (int index : {kFirst, kSecond}) {
        written.push_back(person(index).uniqueContents(kFileSize));
        person(index).write("same.txt", written.back());
        QFile file(m_rig->localRoot(index) + QStringLiteral("/same.txt"));
        ASSERT_TRUE(file.open(QIODevice::ReadWrite) && file.setFileTime(second, QFileDevice::FileModificationTime));
    }
    expectSettledKeeping(written);
}

// A copy over a file that keeps its size and its time is still a change.
TEST_F(SyncTwoComputerCases, AnOverwriteKeepingSizeAndTimeIsSent)
{
    settleWith("a.txt", person(kFirst).uniqueContents(kFileSize));
    const QByteArray copied = person(kFirst).uniqueContents(kFileSize);
    person(kFirst).overwriteKeepingTime("a.txt", copied);
    expectSettledKeeping({copied});
    EXPECT_EQ(headOf(m_rig->local(kSecond).files["a.txt"]), headOf(copied));
}

// Both computers edit one file while neither has the other's edit: each
// keeps a conflict copy under a name of its own, and both end with the same
// set of files.
TEST_F(SyncTwoComputerCases, ConflictCopiesOfTwoComputersNeverShareANameAndSettle)
{
    settleWith("c.txt", person(kFirst).uniqueContents(kFileSize));
    ASSERT_TRUE(m_rig->computer(kSecond).stopService());
    const QByteArray firstEdit = person(kFirst).uniqueContents(kFileSize);
    const QByteArray secondEdit = person(kSecond).uniqueContents(kFileSize + 1);
    person(kFirst).write("c.txt", firstEdit);
    person(kSecond).write("c.txt", secondEdit);
    ASSERT_TRUE(platform::testing::pollUntil([&] { return m_rig->remote().files["c.txt"] == firstEdit; }, kStepLimit)) << logs();
    ASSERT_TRUE(m_rig->startService(kSecond));
    expectSettledKeeping({firstEdit, secondEdit});
    for (const auto& [path, contents] : m_rig->local(kFirst).files) {
        if (path != "c.txt") {
            EXPECT_TRUE(path.contains(m_rig->computerName(kFirst)) || path.contains(m_rig->computerName(kSecond)))
                << "a conflict copy names its computer: " << qPrintable(path);
        }
    }
}

// "Keep both" for one file fetches only that file: another file of the same
// folder, edited here and not sent yet, keeps its edit.
TEST_F(SyncTwoComputerCases, KeepingBothLeavesOtherEditsOfTheFolderAlone)
{
    person(kFirst).write("d.txt", person(kFirst).uniqueContents(kFileSize));
    settleWith("c.txt", person(kFirst).uniqueContents(kFileSize));
    // The second computer can neither send its d.txt nor hear of the
    // first's c.txt, so its own c.txt meets the first's on its way up. Both
    // calls are held on their way rather than refused: a refused call runs
    // out its tries on a loaded machine, and a failed download waits to go
    // again before the upload of its file.
    auto& server = m_rig->server();
    const QJsonObject heldUpload{{"path", "api/2/qss/upload_chunk"}, {"filepath", remotePath("d.txt")}, {"count", -1}};
    ASSERT_EQ(server.admin("hang", heldUpload).status, 200);
    ASSERT_EQ(server.admin("hang", QJsonObject{{"path", "api/1/qss/updates"}, {"count", -1}}).status, 200);
    const QByteArray otherEdit = person(kSecond).uniqueContents(kFileSize);
    person(kSecond).write("d.txt", otherEdit);
    ASSERT_TRUE(platform::testing::pollUntil([&] { return hookActedOn("d.txt", "hang"); }, kStepLimit)) << logs();
    const QByteArray firstEdit = person(kFirst).uniqueContents(kFileSize);
    person(kFirst).write("c.txt", firstEdit);
    ASSERT_TRUE(platform::testing::pollUntil([&] { return m_rig->remote().files["c.txt"] == firstEdit; }, kStepLimit)) << logs();
    const QByteArray secondEdit = person(kSecond).uniqueContents(kFileSize);
    person(kSecond).write("c.txt", secondEdit);
    ASSERT_TRUE(platform::testing::pollUntil([&] { return m_rig->remote().files.size() == 3; }, kStepLimit))
        << "the second computer's c.txt never went up under another name" << logs();
    ASSERT_TRUE(server.resetHooks());
    // The change list goes again after its cut call's pause, longer than a settled look.
    ASSERT_TRUE(platform::testing::pollUntil([&] { return m_rig->local(kFirst).files.size() == 3; }, kStepLimit))
        << "the first computer never heard of the second's files" << logs();
    expectSettledKeeping({firstEdit, secondEdit, otherEdit});
    EXPECT_EQ(headOf(m_rig->local(kFirst).files["d.txt"]), headOf(otherEdit));
}

// One computer's half of a race: a change to its folder.
using Change = std::function<void(UserWorkload&)>;

// The two computers change the same folder at once, before either has heard
// of the other's change (or while the server is away and neither can hear).
struct FolderRace {
    const char* name;
    Change first;
    Change second;
    bool duringOutage = false;
    // Files of the start that may go: deleted with nothing of theirs renamed
    // or moved, or replaced by an edit.
    QStringList mayGo = {};
    // Paths no computer and not the server may hold at the end (a delete that must not be undone).
    QStringList goneAtEnd = {};
    // Files both computers hold besides the usual ones before the race.
    QStringList alsoAtStart = {};
    // Empty folders both computers hold before the race.
    QStringList emptyAtStart = {};
};

void PrintTo(const FolderRace& race, std::ostream* out) { *out << race.name; }

Change moving(const char* from, const char* to)
{
    return [from, to](UserWorkload& person) { ASSERT_TRUE(person.move(QString::fromUtf8(from), QString::fromUtf8(to))); };
}

Change removing(const char* relative)
{
    return [relative](UserWorkload& person) { ASSERT_TRUE(person.remove(QString::fromUtf8(relative))); };
}

Change writing(const char* relative)
{
    return [relative](UserWorkload& person) {
        person.write(QString::fromUtf8(relative), person.uniqueContents(kFileSize));
    };
}

Change overwritingKeepingTime(const char* relative)
{
    return [relative](UserWorkload& person) {
        person.overwriteKeepingTime(QString::fromUtf8(relative), person.uniqueContents(kFileSize));
    };
}

Change inTurn(Change first, Change then)
{
    return [first, then](UserWorkload& person) {
        first(person);
        then(person);
    };
}

Change idle()
{
    return [](UserWorkload&) {};
}

// What both computers hold before the race.
const QStringList kStartFiles{QStringLiteral("P/a.txt"), QStringLiteral("P/b.txt"), QStringLiteral("c.txt")};

const FolderRace kFolderRaces[] = {
    {"RenameAgainstRename", moving("P", "Q"), moving("P", "R")},
    {"RenameAgainstDelete", moving("P", "Q"), removing("P")},
    {"DeleteAgainstRename", removing("P"), moving("P", "Q")},
    {"FileRenamedInAFolderTheOtherRenames", moving("P", "Q"), moving("P/a.txt", "P/z.txt")},
    {"FileEditedInAFolderTheOtherRenames", moving("P", "Q"), writing("P/a.txt")},
    {"FileAddedInAFolderTheOtherRenames", moving("P", "Q"), writing("P/new.txt")},
    {"FileDeletedInAFolderTheOtherRenames", moving("P", "Q"), removing("P/a.txt"), false, {"P/a.txt"}, {"P/a.txt", "Q/a.txt"}},
    {"FileAddedDuringAnOutageInAFolderTheOtherRenames", moving("P", "Q"), writing("P/new.txt"), true},
    // The rename waits for the server while the addition under the new name is made.
    {"FileAddedUnderAFolderRenamedDuringAnOutage", inTurn(moving("P", "Q"), writing("Q/new.txt")), writing("d.txt"), true},
    {"FileEditedAgainstItsDelete", writing("c.txt"), removing("c.txt"), false, {"c.txt"}},
    // Against the computer's own settle delay: the edit's event finds the file gone.
    {"FileEditedThenRenamedAtOnce", inTurn(writing("c.txt"), moving("c.txt", "d.txt")), idle(), false, {"c.txt"}},
    {"FileMovedIntoAFolderTheOtherDeletes", removing("P"), moving("c.txt", "P/c.txt"), false, {"P/a.txt", "P/b.txt"}},
    {"FileMovedIntoAFolderTheOtherDeletesThenCopiedOverKeepingSizeAndTime", removing("P"),
     inTurn(moving("c.txt", "P/c.txt"), overwritingKeepingTime("P/c.txt")), false, {"P/a.txt", "P/b.txt"}},
    {"FileAddedInAFolderTheOtherDeletes", writing("P/new.txt"), removing("P"), false, {"P/a.txt", "P/b.txt"}},
    // Against the computer's own settle delay: the file's event finds it gone.
    {"FileAddedThenItsFolderRenamedAtOnce", inTurn(writing("P/new.txt"), moving("P", "Q")), idle()},
    {"FileCopiedOverKeepingSizeAndTimeThenItsFolderRenamedAtOnce",
     inTurn(overwritingKeepingTime("P/a.txt"), moving("P", "Q")), idle(), false, {"P/a.txt"}},
    // The folder's rename waits for the server while an item in it is renamed
    // (or the folder again): a rename still, not a new item beside the old.
    {"FileRenamedInAFolderRenamedDuringAnOutage", inTurn(moving("P", "Q"), moving("Q/a.txt", "Q/z.txt")),
     writing("d.txt"), true, {}, {"P/a.txt", "Q/a.txt"}},
    {"FolderRenamedTwiceDuringAnOutage", inTurn(moving("P", "Q"), moving("Q", "R")), writing("d.txt"), true, {},
     {"P/a.txt", "Q/a.txt"}},
    // The later rename finds the name taken: one folder keeps it, the other
    // becomes a conflict copy, alike on both computers.
    {"TwoFoldersRenamedToOneName", moving("P", "Q"), moving("S", "Q"), false, {}, {"P/a.txt", "S/d.txt"}, {"S/d.txt"}},
    {"TwoFoldersRenamedToOneNameDuringAnOutage", moving("P", "Q"), moving("S", "Q"), true, {}, {"P/a.txt", "S/d.txt"},
     {"S/d.txt"}},
    // Against the rename: the edit's upload finds the file gone from the old place.
    {"FileCopiedOverKeepingSizeAndTimeInAFolderTheOtherRenames", overwritingKeepingTime("P/a.txt"), moving("P", "Q")},
    {"FileCopiedOverKeepingSizeAndTimeThenMovedIntoAFolderTheOtherRenames",
     inTurn(overwritingKeepingTime("c.txt"), moving("c.txt", "P/c.txt")), moving("P", "Q")},
    // The first computer's rename of P fails (the server has it already),
    // and the second's rename of P/S reaches the first while its own P is Q
    // already, or goes to the server as a delete of P/S that finds P moved.
    {"FolderRenamedInAFolderBothRenameAlike", moving("P", "Q"), inTurn(moving("P/S", "P/T"), moving("P", "Q")), false,
     {}, {}, {"P/S/d.txt"}},
    // The edit may reach the server after the rename, as a new c.txt: both stay.
    {"FileEditedThatTheOtherRenames", writing("c.txt"), moving("c.txt", "d.txt"), false, {"c.txt"}},
    // The new name holds another content on the server by the time the rename comes: both stay.
    {"FileRenamedOntoANameTheOtherCreates", moving("P/a.txt", "P/z.txt"), writing("P/z.txt")},
    {"FileRenamedOntoANameTheOtherCreatesDuringAnOutage", moving("P/a.txt", "P/z.txt"), writing("P/z.txt"), true},
    // The inner folder's rename is read once its parent has moved too: its
    // new place is gone, and it reaches the server as a delete, which must
    // not take what the other computer put in the folder meanwhile.
    {"FolderAndItsParentRenamedAtOnceDuringAnOutage", inTurn(moving("P/S", "P/T"), moving("P", "Q")),
     writing("P/S/new.txt"), true, {}, {}, {}, {"P/S"}},
    {"FolderWithAFileAndItsParentRenamedAtOnceDuringAnOutage", inTurn(moving("P/S", "P/T"), moving("P", "Q")),
     writing("P/S/new.txt"), true, {}, {}, {"P/S/d.txt"}},
    // The delete waits for the folder's rename, and the edit reaches the
    // server before both: the delete finds a version it never saw and spares it.
    {"FileEditedDuringAnOutageThatTheOtherDeletesAfterRenamingItsFolder", writing("P/a.txt"),
     inTurn(moving("P", "Q"), removing("Q/a.txt")), true, {"P/a.txt"}},
    {"FileCopiedOverKeepingSizeAndTimeDuringAnOutageInAFolderTheOtherRenames", overwritingKeepingTime("P/a.txt"),
     moving("P", "Q"), true, {"P/a.txt"}},
    // A new folder takes the renamed folder's old name before the server is back.
    {"FileCopiedOverKeepingSizeAndTimeDuringAnOutageInAFolderTheOtherRenamesAndMakesAgain",
     overwritingKeepingTime("P/a.txt"), inTurn(moving("P", "Q"), writing("P/new.txt")), true, {"P/a.txt"}},
    {"FileCopiedOverKeepingSizeAndTimeDuringAnOutageThatTheOtherMovesOutOfTheFolderItRenames",
     overwritingKeepingTime("P/a.txt"), inTurn(moving("P/a.txt", "a.txt"), moving("P", "Q")), true, {"P/a.txt"}},
};

class FolderRaces : public SyncTwoComputerCases, public ::testing::WithParamInterface<FolderRace> {};

// Whatever wins, both computers and the server end equal, and no file of
// the start or written in the race is lost (a rename or move beats a
// delete, as an edit does).
TEST_P(FolderRaces, SettleEqualAndKeepEveryFile)
{
    const FolderRace& race = GetParam();
    std::vector<QByteArray> kept;
    for (const QString& relative : kStartFiles + race.alsoAtStart) {
        const QByteArray contents = person(kFirst).uniqueContents(kFileSize);
        person(kFirst).write(relative, contents);
        if (!race.mayGo.contains(relative))
            kept.push_back(contents);
    }
    for (const QString& folder : race.emptyAtStart)
        ASSERT_TRUE(QDir().mkpath(m_rig->localRoot(kFirst) + u'/' + folder));
    ASSERT_TRUE(m_rig->waitUntilSettled(kSettleLimit)) << logs();
    ASSERT_EQ(m_rig->local(kSecond).files.size(), std::size_t(kStartFiles.size() + race.alsoAtStart.size())) << logs();
    for (const QString& folder : race.emptyAtStart)
        ASSERT_TRUE(m_rig->local(kSecond).folders.contains(folder)) << qPrintable(folder) << logs();
    if (race.duringOutage)
        m_rig->server().stop();
    for (int index : {kFirst, kSecond})
        person(index).startRound();
    race.first(person(kFirst));
    race.second(person(kSecond));
    if (race.duringOutage) {
        ASSERT_TRUE(platform::testing::pollUntil([&] { return gaveUp(kFirst) && gaveUp(kSecond); }, kStepLimit)) << logs();
        QString error;
        ASSERT_TRUE(m_rig->server().start(&error)) << qPrintable(error);
    }
    for (int index : {kFirst, kSecond}) {
        for (const auto& [path, contents] : person(index).written())
            kept.push_back(contents);
    }
    expectSettledKeeping(kept);
    for (const QString& relative : race.goneAtEnd) {
        EXPECT_FALSE(m_rig->remote().files.contains(relative)) << qPrintable(relative) << " is back on the server" << logs();
        for (int index : {kFirst, kSecond})
            EXPECT_FALSE(m_rig->local(index).files.contains(relative)) << qPrintable(relative) << " is back on computer " << index;
    }
}

// The other computer's change lands on the server after this computer saw
// the item it removed and before the server acts on its delete (held here
// on its way): the change stays, on the server and on both computers.
struct ChangeBeforeADelete {
    const char* name;
    const char* removed;
    const char* changed;
    Change change;
};

void PrintTo(const ChangeBeforeADelete& race, std::ostream* out) { *out << race.name; }

const ChangeBeforeADelete kChangesBeforeADelete[] = {
    {"FileAddedInTheFolder", "P", "P/new.txt", writing("P/new.txt")},
    {"FileCopiedOverKeepingSizeAndTime", "P/a.txt", "P/a.txt", overwritingKeepingTime("P/a.txt")},
    // Only the contents tell this copy from the file the first computer knew in the folder.
    {"FileCopiedOverKeepingSizeAndTimeInTheFolder", "P", "P/a.txt", overwritingKeepingTime("P/a.txt")},
};

class ChangesBeforeADelete : public SyncTwoComputerCases, public ::testing::WithParamInterface<ChangeBeforeADelete> {};

TEST_P(ChangesBeforeADelete, StayOnBothComputers)
{
    const ChangeBeforeADelete& race = GetParam();
    for (const QString& relative : {QStringLiteral("P/a.txt"), QStringLiteral("P/b.txt")})
        person(kFirst).write(relative, person(kFirst).uniqueContents(kFileSize));
    ASSERT_TRUE(m_rig->waitUntilSettled(kSettleLimit)) << logs();
    const QString removed = QString::fromUtf8(race.removed);
    const QString changed = QString::fromUtf8(race.changed);
    const QJsonObject held{{"path", "api/1/qss/delete"}, {"filepath", remotePath(removed)}, {"milliseconds", kDeleteHeldMs}};
    ASSERT_EQ(m_rig->server().admin("delay", held).status, 200);
    ASSERT_TRUE(person(kFirst).remove(removed));
    ASSERT_TRUE(platform::testing::pollUntil([&] { return hookActedOn(removed, "delay"); }, kStepLimit)) << logs();
    person(kSecond).startRound();
    race.change(person(kSecond));
    const QByteArray contents = person(kSecond).written().at(changed);
    ASSERT_TRUE(platform::testing::pollUntil([&] { return m_rig->remote().files[changed] == contents; }, kStepLimit))
        << logs();
    expectSettledKeeping({contents});
    EXPECT_EQ(headOf(m_rig->local(kFirst).files[changed]), headOf(contents));
}

// A computer's cached tree holds a file the server does not (a race of the
// two computers' folder changes left it there; here the change list tells
// of it): its download finds it missing once, and nothing asks for it again.
TEST_F(SyncTwoComputerCases, AFileTheServerDoesNotHoldIsAskedForOnce)
{
    settleWith("a.txt", person(kFirst).uniqueContents(kFileSize));
    auto& server = m_rig->server();
    auto client = server.client();
    const QJsonObject account = client
                                    .postForm("api/1/client_account_info",
                                              {{"username", server.userName().toStdString()},
                                               {"password", server.password().toStdString()}})
                                    .json();
    client.addHeader("Authorization: Bearer " + account.value("authentication_token").toString().toStdString());
    // The list goes on from where it is, so that no real change is passed over.
    const qint64 cursor = client.postForm("api/1/qss/updates", {{"cursor", "0"}}).envelopeBody().value("last_cursor").toInteger();
    const QString ghost = remotePath("ghost.txt");
    const QJsonObject metadata{{"directory", false}, {"symlink", false}, {"mtime", 1600000000}, {"size", kFileSize}};
    const QJsonObject entry{{"type", "add"}, {"path", ghost}, {"metadata", metadata}, {"cursor", cursor}};
    const QJsonObject list{{"status", "success"}, {"last_cursor", cursor},
                           {"next_request_delay", TwoComputers::kChangeListDelaySeconds}, {"updates", QJsonArray{entry}}};
    ASSERT_TRUE(server.setFault("api/1/qss/updates", 200, QJsonObject{{"success", true}, {"body", list}}));
    const auto askedFor = [&] {
        const QJsonArray requests = server.admin("requests", {}, false).json().value("requests").toArray();
        return std::count_if(requests.begin(), requests.end(), [&](const QJsonValue& request) {
            return request.toObject().value("filepath").toString() == ghost
                && request.toObject().value("path").toString().contains(QStringLiteral("download"));
        });
    };
    ASSERT_TRUE(platform::testing::pollUntil([&] { return askedFor() > 0; }, kStepLimit)) << logs();
    expectSettledKeeping({});
    EXPECT_EQ(askedFor(), 1) << logs();
}

// The first computer deletes a folder while the second renames a folder
// inside it (its rename held here on its way, so that the delete lands
// first) and adds a file under the new name: the renamed folder stays whole
// with the addition, on the server and on both computers (a rename beats a
// delete); only what was in the deleted folder as it was goes.
TEST_F(SyncTwoComputerCases, AFolderRenamedInsideAFolderTheOtherDeletesStaysWithWhatWasAddedInIt)
{
    std::vector<QByteArray> kept;
    for (const QString& relative : {QStringLiteral("P/a.txt"), QStringLiteral("P/S/d.txt"), QStringLiteral("c.txt")}) {
        const QByteArray contents = person(kFirst).uniqueContents(kFileSize);
        person(kFirst).write(relative, contents);
        if (relative != "P/a.txt")
            kept.push_back(contents);
    }
    ASSERT_TRUE(m_rig->waitUntilSettled(kSettleLimit)) << logs();
    ASSERT_EQ(m_rig->local(kSecond).files.size(), 3u) << logs();
    ASSERT_TRUE(m_rig->server().setDelay("api/1/qss/rename", kRenameHeldMs, 1));
    person(kSecond).startRound();
    ASSERT_TRUE(person(kSecond).move("P/S", "P/T"));
    person(kSecond).write("P/T/new.txt", person(kSecond).uniqueContents(kFileSize));
    ASSERT_TRUE(platform::testing::pollUntil([&] { return renameHeld(); }, kStepLimit)) << logs();
    ASSERT_TRUE(person(kFirst).remove("P"));
    ASSERT_TRUE(platform::testing::pollUntil([&] { return !m_rig->remote().files.contains("P/a.txt"); }, kStepLimit))
        << logs();
    for (const auto& [path, contents] : person(kSecond).written())
        kept.push_back(contents);
    expectSettledKeeping(kept);
    FolderState remote = m_rig->remote();
    EXPECT_EQ(headOf(remote.files["P/T/d.txt"]), headOf(kept.front())) << "the renamed folder lost its file";
    EXPECT_TRUE(remote.files.contains("P/T/new.txt")) << "the addition is not on the server";
    EXPECT_FALSE(remote.files.contains("P/a.txt")) << "the deleted folder's file is back";
}

// A folder renamed again, and a file in it renamed, while its first rename
// waits for the server: renames still once the server is back, with nothing
// left under the old names.
TEST_F(SyncTwoComputerCases, RenamesMadeWhileAFolderRenameWaitsForTheServerFollowIt)
{
    std::vector<QByteArray> kept;
    ASSERT_NO_FATAL_FAILURE(settleWithFolder(&kept));
    m_rig->server().stop();
    ASSERT_TRUE(person(kFirst).move("P", "Q"));
    ASSERT_TRUE(platform::testing::pollUntil([&] { return gaveUp(kFirst); }, kStepLimit)) << logs();
    ASSERT_TRUE(person(kFirst).move("Q", "R"));
    ASSERT_TRUE(person(kFirst).move("R/a.txt", "R/z.txt"));
    QString error;
    ASSERT_TRUE(m_rig->server().start(&error)) << qPrintable(error);
    expectSettledKeeping(kept);
    QStringList onTheServer;
    for (const auto& [path, contents] : m_rig->remote().files)
        onTheServer << path;
    EXPECT_EQ(onTheServer.size(), 2) << "an old name is back: " << qPrintable(onTheServer.join(u' ')) << logs();
    EXPECT_EQ(headOf(m_rig->local(kSecond).files["R/z.txt"]), headOf(kept.front()));
}

// A file renamed in a folder while the folder's rename is held on its way:
// once the folder's rename is through, the folder is compared with the
// server beside the file's rename (held too, so that the comparison ends
// first). The file still goes as a rename, never as a conflict copy of
// itself.
TEST_F(SyncTwoComputerCases, AFileRenamedWhileItsFoldersRenameIsHeldGoesAsARename)
{
    std::vector<QByteArray> kept;
    ASSERT_NO_FATAL_FAILURE(settleWithFolder(&kept));
    ASSERT_TRUE(m_rig->server().setDelay("api/1/qss/rename", kRenameHeldMs, 2));
    ASSERT_TRUE(person(kFirst).move("P", "Q"));
    ASSERT_TRUE(platform::testing::pollUntil([&] { return renameHeld(); }, kStepLimit)) << logs();
    ASSERT_TRUE(person(kFirst).move("Q/a.txt", "Q/z.txt"));
    expectSettledKeeping(kept);
    QStringList onTheServer;
    for (const auto& [path, contents] : m_rig->remote().files)
        onTheServer << path;
    EXPECT_EQ(onTheServer.join(u' ').toStdString(), "Q/b.txt Q/z.txt") << logs();
    EXPECT_EQ(headOf(m_rig->local(kSecond).files["Q/z.txt"]), headOf(kept.front()));
}

// The second computer hears of two renames of a folder at once (its change
// list held here meanwhile) and compares the folder at each new name after
// making the rename here: the middle name, gone on both sides by the time
// its comparison looks (about one run in three before the mend), is not
// made again on the server.
TEST_F(SyncTwoComputerCases, AFolderTheOtherComputerRenamedTwiceComesBackUnderNoMiddleName)
{
    std::vector<QByteArray> kept;
    ASSERT_NO_FATAL_FAILURE(settleWithFolder(&kept));
    auto& server = m_rig->server();
    ASSERT_EQ(server.admin("hang", QJsonObject{{"path", "api/1/qss/updates"}, {"count", -1}}).status, 200);
    ASSERT_NO_FATAL_FAILURE(moveOnTheFirst("P", "Q", "Q/a.txt"));
    ASSERT_NO_FATAL_FAILURE(moveOnTheFirst("Q", "R", "R/a.txt"));
    ASSERT_TRUE(server.resetHooks());
    // The change list goes again after its cut call's pause, longer than a settled look.
    ASSERT_TRUE(platform::testing::pollUntil([&] { return m_rig->local(kSecond).files.contains("R/a.txt"); }, kStepLimit))
        << "the second computer never heard of the renames" << logs();
    expectSettledKeeping(kept);
    const std::set<QString> folders = m_rig->remote().folders;
    EXPECT_EQ(QStringList(folders.begin(), folders.end()).join(u' ').toStdString(), "R") << logs();
}

// The first computer's folder rename reaches the server (held here on its
// way) after the second made a folder of the new name: the server keeps the
// renamed folder as a conflict copy, and so does the first computer, with no
// stale folder under the name the second's folder has.
TEST_F(SyncTwoComputerCases, AFolderRenamedToANameTakenMeanwhileBecomesAConflictCopyOnBoth)
{
    std::vector<QByteArray> kept;
    ASSERT_NO_FATAL_FAILURE(settleWithFolder(&kept));
    ASSERT_NO_FATAL_FAILURE(renameOntoANameTakenMeanwhile(&kept));
    expectSettledKeeping(kept);
    const FolderState remote = m_rig->remote();
    EXPECT_EQ(headOf(remote.files.at("Q/new.txt")), headOf(kept.back()));
    EXPECT_FALSE(remote.files.contains("Q/a.txt")) << "the renamed folder took the other computer's folder";
    EXPECT_EQ(remote.files.size(), 3u);
}

// The same, and the first computer deletes a file of the renamed folder while
// the rename is held: the delete follows the folder to its conflict copy's
// name, and the file goes everywhere.
TEST_F(SyncTwoComputerCases, AFileDeletedInAFolderWhoseRenameBecomesAConflictCopyGoesThere)
{
    std::vector<QByteArray> kept;
    ASSERT_NO_FATAL_FAILURE(settleWithFolder(&kept));
    kept.erase(kept.begin());
    ASSERT_NO_FATAL_FAILURE(renameOntoANameTakenMeanwhile(&kept));
    ASSERT_TRUE(person(kFirst).remove("Q/a.txt"));
    expectSettledKeeping(kept);
    const FolderState remote = m_rig->remote();
    EXPECT_EQ(remote.files.size(), 2u) << "the deleted file is back";
}

// The same, and the first computer renames a file of the renamed folder while
// the rename is held: the file's rename goes again inside the conflict copy's
// name, and the old name goes everywhere.
TEST_F(SyncTwoComputerCases, AFileRenamedInAFolderWhoseRenameBecomesAConflictCopyIsRenamedThere)
{
    std::vector<QByteArray> kept;
    ASSERT_NO_FATAL_FAILURE(settleWithFolder(&kept));
    ASSERT_NO_FATAL_FAILURE(renameOntoANameTakenMeanwhile(&kept));
    ASSERT_TRUE(person(kFirst).move("Q/a.txt", "Q/z.txt"));
    expectSettledKeeping(kept);
    EXPECT_EQ(m_rig->remote().files.size(), 3u) << "the renamed file is there under both names" << logs();
}

std::string heldDeleteName(const ::testing::TestParamInfo<ChangeBeforeADelete>& info) { return info.param.name; }

INSTANTIATE_TEST_SUITE_P(HeldDeletes, ChangesBeforeADelete, ::testing::ValuesIn(kChangesBeforeADelete), heldDeleteName);

std::string raceName(const ::testing::TestParamInfo<FolderRace>& info) { return info.param.name; }

INSTANTIATE_TEST_SUITE_P(Races, FolderRaces, ::testing::ValuesIn(kFolderRaces), raceName);

} // namespace
