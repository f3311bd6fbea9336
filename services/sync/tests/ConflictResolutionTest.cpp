// Conflicts: the configured modes and the codes they answer, the question the
// user is asked, the answer that runs the operation again, the questions
// nobody answers (on the injected clock), and what follows "keep both".
#include "services/sync/tests/SyncServiceFixture.h"

#include "core/sync/QVSyncOperation.h"
#include "core/testsupport/QVManualClock.h"

#include <QCryptographicHash>
#include <QDateTime>

#include <future>

namespace {

using Conflict = SyncConflictResolver::Conflict;
constexpr qint32 kUp = QVSyncOperation::kDirectionUpload;
constexpr qint32 kDown = QVSyncOperation::kDirectionDownload;
const QDateTime kOlder = QDateTime::fromSecsSinceEpoch(1600000000);
const QDateTime kNewer = kOlder.addSecs(60);

Conflict transfer(qint32 direction, const QDateTime& cloud = kOlder, const QDateTime& local = kNewer)
{
    return {QVSyncOperation::kTypeSync, direction, "/Docs/a.txt", cloud, local};
}
const Conflict kRenameConflict{QVSyncOperation::kTypeRename, kUp, "/Docs/a.txt", {}, {}};

struct ModeCase {
    const char* mode;
    Conflict conflict;
    std::optional<qint32> code;
};

TEST(ConflictModes, AnswerTheirCodes)
{
    const ModeCase cases[] = {
        {"kQVCancel", transfer(kUp), 0},
        {"kQVOverwrite", transfer(kDown), 1},
        {"kQVKeepBoth", transfer(kDown), 3},
        {"kQVOverwriteRemote", transfer(kUp), 1},
        {"kQVOverwriteRemote", transfer(kDown), 0},
        {"kQVOverwriteRemote", kRenameConflict, 1},
        {"kQVOverwriteLocal", transfer(kUp), 0},
        {"kQVOverwriteLocal", transfer(kDown), 1},
        {"kQVOverwriteLocal", kRenameConflict, 0},
        // The newer side wins; an older source never replaces a newer destination.
        {"kQVKeepNew", transfer(kUp, kOlder, kNewer), 1},
        {"kQVKeepNew", transfer(kUp, kNewer, kOlder), 0},
        {"kQVKeepNew", transfer(kDown, kNewer, kOlder), 1},
        {"kQVKeepNew", transfer(kDown, kOlder, kNewer), 0},
        {"kQVKeepNew", transfer(kDown, kOlder, kOlder), 0},
        {"kQVKeepNew", transfer(kDown, QDateTime(), kOlder), 0},
        {"kQVUnHandled", transfer(kUp), std::nullopt},
        {"", transfer(kUp), std::nullopt},
        {"kqvcancel", transfer(kUp), std::nullopt},
    };
    for (const ModeCase& c : cases) {
        EXPECT_EQ(SyncConflictResolver::codeForMode(c.mode, c.conflict), c.code)
            << c.mode << " direction " << c.conflict.direction << " type " << c.conflict.type;
    }
}

TEST(ConflictQuestion, NamesTheFileBothDatesAndTheWayOfTheReplace)
{
    const QSyncConflictQuestion upload = SyncConflictResolver::question(transfer(kUp));
    EXPECT_EQ(upload.header, "QuarnDrive Sync Confict");
    EXPECT_TRUE(upload.message.startsWith("Filename\na.txt\n\nCloud version\n")) << qPrintable(upload.message);
    EXPECT_TRUE(upload.message.endsWith("Replace = replace local with cloud version")) << qPrintable(upload.message);
    EXPECT_TRUE(SyncConflictResolver::question(transfer(kDown)).message.endsWith("Replace = replace cloud with local version"));
    EXPECT_EQ(upload.buttons, (QStringList{"Replace", "Stop", "Keep Both Versions"}));
    EXPECT_EQ(upload.codes, (QList<qint32>{1, 0, 3}));
    // A name that looks like a placeholder stays as it is.
    const QSyncConflictQuestion odd = SyncConflictResolver::question({QVSyncOperation::kTypeSync, kDown, "/Docs/%1 %2.txt", {}, {}});
    EXPECT_TRUE(odd.message.startsWith("Filename\n%1 %2.txt\n\nCloud version\n\n\nLocal version\n\n\n")) << qPrintable(odd.message);
    // Neither an upload nor a download: no dates and no words.
    EXPECT_TRUE(SyncConflictResolver::question(kRenameConflict).message.endsWith("Replace = replace  with  version"));
}

class ConflictAnswers : public SyncServiceFixture {
protected:
    void startWithMode(const std::optional<QString>& mode)
    {
        config->changeAndSave([&](QSyncConfig::Settings& s) { s.conflictResolutionMode = mode; });
        makeService();
        setFolders({{"/Docs", local("Docs")}});
        start();
    }

    // The engine asks from an operation's thread; the main thread keeps running meanwhile.
    qint32 askFromOperationThread(QVSyncOperation& operation)
    {
        auto answer = std::async(std::launch::async, [&] {
            return service->syncClientShouldHandleConflictWithOperation(nullptr, &operation);
        });
        EXPECT_TRUE(platform::testing::waitUntil(
            [&] { return answer.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));
        return answer.get();
    }

    std::shared_ptr<QVSyncOperation> download()
    {
        auto operation = QVSyncOperation::create(QVSyncOperation::kTypeSync, kDown);
        operation->setPath("/Docs/a.txt");
        operation->setAdditionalPath(local("Docs/a.txt"));
        return operation;
    }
};

TEST_F(ConflictAnswers, TheConfiguredModeAnswersWithoutAQuestion)
{
    auto asked = std::make_shared<int>(0);
    askConflict = [asked](const QSyncConflictQuestion&, std::function<void(qint32)>) { ++*asked; };
    startWithMode(QString("kQVOverwriteLocal"));
    auto operation = download();
    EXPECT_EQ(askFromOperationThread(*operation), 1);
    EXPECT_EQ(*asked, 0);
}

// The conflicting operation is cancelled at once: an answer runs it again
// with the answer as its mode; "Stop" runs nothing.
TEST_F(ConflictAnswers, WithoutAModeTheUsersAnswerRunsTheOperationAgain)
{
    for (const qint32 answer : {0, 1, 3}) {
        QStringList questions;
        std::function<void(qint32)> reply;
        askConflict = [&](const QSyncConflictQuestion& question, std::function<void(qint32)> answerWith) {
            questions << question.message.section('\n', 1, 1);
            reply = std::move(answerWith);
        };
        startWithMode(std::nullopt);
        engine->operations.clear();
        auto operation = download();
        operation->setOptions({{"kept", true}});
        EXPECT_EQ(askFromOperationThread(*operation), 0);
        ASSERT_TRUE(platform::testing::waitUntil([&] { return bool(reply); }));
        EXPECT_EQ(questions, QStringList{"a.txt"});
        EXPECT_TRUE(engine->scheduled().isEmpty()) << "nothing runs before the answer";
        reply(answer);
        reply(answer == 0 ? 1 : 0);   // a second answer changes nothing
        if (answer == 0) {
            EXPECT_TRUE(engine->scheduled().isEmpty());
            continue;
        }
        ASSERT_EQ(engine->scheduled(), QStringList{"1,2 /Docs/a.txt -> " + local("Docs/a.txt")});
        QMutexLocker lock(&engine->mutex);
        EXPECT_EQ(engine->operations.front()->preferredConfilctReolutionMode(), answer);
        EXPECT_EQ(engine->operations.front()->options(), (QVariantMap{{"kept", true}}));
    }
}

// Twenty conflicts nobody answers hold no transfer and no thread, are asked
// once each however often the engine meets them, and an answer after ten
// minutes changes nothing.
TEST_F(ConflictAnswers, QuestionsNobodyAnswersHoldNothingAndGoStaleAfterTenMinutes)
{
    auto manual = std::make_shared<QVManualClock>();
    clock = manual;
    QList<std::function<void(qint32)>> replies;
    askConflict = [&](const QSyncConflictQuestion&, std::function<void(qint32)> reply) { replies << std::move(reply); };
    startWithMode(QString("kQVUnHandled"));
    engine->operations.clear();
    constexpr int kConflicts = 20;
    std::vector<std::shared_ptr<QVSyncOperation>> operations;
    for (int index = 0; index < kConflicts; ++index) {
        operations.push_back(download());
        operations.back()->setPath(QStringLiteral("/Docs/%1.txt").arg(index));
        EXPECT_EQ(askFromOperationThread(*operations.back()), 0);
    }
    EXPECT_EQ(askFromOperationThread(*download()), 0);
    EXPECT_EQ(askFromOperationThread(*download()), 0);
    ASSERT_TRUE(platform::testing::waitUntil([&] { return replies.size() == kConflicts + 1; }));
    platform::testing::waitUntil([] { return false; }, std::chrono::milliseconds(20));
    EXPECT_EQ(replies.size(), kConflicts + 1) << "the same conflict is asked about once";
    EXPECT_TRUE(manual->sleeps().isEmpty()) << "nothing waits for an answer";

    manual->advance(double(qsync_xpc::kConflictAnswerTimeout.count()) + 1);
    for (const auto& reply : replies)
        reply(1);
    EXPECT_TRUE(engine->scheduled().isEmpty());
    // After that the conflict may be asked about again.
    EXPECT_EQ(askFromOperationThread(*download()), 0);
    EXPECT_TRUE(platform::testing::waitUntil([&] { return replies.size() == kConflicts + 2; }));
}

TEST_F(ConflictAnswers, AnAnswerAfterTheServiceEndedChangesNothing)
{
    std::function<void(qint32)> reply;
    askConflict = [&](const QSyncConflictQuestion&, std::function<void(qint32)> answerWith) { reply = std::move(answerWith); };
    startWithMode(std::nullopt);
    auto operation = download();
    EXPECT_EQ(askFromOperationThread(*operation), 0);
    ASSERT_TRUE(platform::testing::waitUntil([&] { return bool(reply); }));
    service->cancelStartUpWaits();
    engine->operations.clear();
    reply(1);
    EXPECT_TRUE(engine->scheduled().isEmpty());
    service.reset();
    reply(1);
}

// An upload that kept both: this computer's file takes the conflict name the
// server gave its copy, and only the original file comes down, into a free
// place. Nothing else of the folder is fetched or overwritten; a file changed
// while it went up goes up again under its new name; a download that kept
// both fetches nothing.
TEST_F(ConflictAnswers, KeepBothFetchesOnlyTheOriginalFileIntoAFreePlace)
{
    startWithMode(QString("kQVKeepBoth"));
    ASSERT_TRUE(QDir().mkpath(local("Docs")));
    const auto write = [&](const QString& name, const QByteArray& contents) {
        QFile file(local(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(contents);
    };
    const auto read = [&](const QString& name) {
        QFile file(local(name));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(missing)");
    };
    const QString copy = QStringLiteral("a (conflicted copy).txt");
    for (const bool changedWhileSent : {false, true}) {
        write("Docs/a.txt", "mine");
        write("Docs/other.txt", "edited here, not sent yet");
        QFile::remove(local("Docs/" + copy));
        engine->operations.clear();
        auto upload = QVSyncOperation::create(QVSyncOperation::kTypeSync, kUp);
        upload->setPath(local("Docs/a.txt"));
        upload->setAdditionalPath("/Docs/a.txt");
        upload->setPreferredConfilctReolutionMode(3);
        upload->resolveConflict();
        upload->setAdditionalPath("/Docs/" + copy);
        ASSERT_TRUE(upload->checkSourceFile());
        {
            QMutexLocker lock(&engine->mutex);
            engine->remoteSnapshot->addItemAtPath("/Docs/" + copy, upload->sourceFileInfo());
        }
        if (changedWhileSent)
            write("Docs/a.txt", "mine, changed again");
        upload->setSuccessful(true);
        service->syncClientDidCompleteOperation(nullptr, upload.get());

        EXPECT_FALSE(QFileInfo::exists(local("Docs/a.txt")));
        EXPECT_EQ(read("Docs/" + copy), changedWhileSent ? "mine, changed again" : "mine");
        EXPECT_EQ(read("Docs/other.txt"), "edited here, not sent yet");
        EXPECT_TRUE(engine->marks.isMarked(local("Docs/a.txt"), platform::OwnWriteMarks::Change::Removal));
        QStringList expected{"1,2 /Docs/a.txt -> " + local("Docs/a.txt")};
        if (changedWhileSent)
            expected.prepend("1,1 " + local("Docs/" + copy) + " -> /Docs/" + copy);
        EXPECT_EQ(engine->scheduled(), expected) << "changed while sent: " << changedWhileSent;
        QMutexLocker lock(&engine->mutex);
        // The copy's record tells what went up from what did not: an edit
        // that keeps its size and time goes up too.
        const QString sentDigest = QCryptographicHash::hash("mine", QCryptographicHash::Sha1).toHex();
        EXPECT_EQ(engine->digests.value(local("Docs/" + copy)).toLower().toStdString(),
                  changedWhileSent ? std::string() : sentDigest.toStdString());
        EXPECT_EQ(engine->operations.back()->preferredConfilctReolutionMode(), 3);
    }

}

// A download that kept both: the server's version, here under the conflict
// name, goes up under that name, and this computer's file goes up over the
// server's version, now as an ordinary change (its time is the server's in
// the engine's table).
TEST_F(ConflictAnswers, KeepBothOnADownloadSendsBothVersions)
{
    startWithMode(QString("kQVKeepBoth"));
    ASSERT_TRUE(QDir().mkpath(local("Docs")));
    QFile mine(local("Docs/b.txt"));
    ASSERT_TRUE(mine.open(QIODevice::WriteOnly));
    mine.close();
    const QDateTime serverTime = QDateTime::fromSecsSinceEpoch(1700000000);
    engine->remoteSnapshot->addItemAtPath("/Docs", {{NSFileType, NSFileTypeDirectory}});
    engine->remoteSnapshot->addItemAtPath("/Docs/b.txt", {{NSFileType, NSFileTypeRegular}, {NSFileModificationDate, serverTime}});
    engine->operations.clear();
    const QString copy = QStringLiteral("b (conflicted copy).txt");
    auto download = QVSyncOperation::create(QVSyncOperation::kTypeSync, kDown);
    download->setPath("/Docs/b.txt");
    download->setAdditionalPath(local("Docs/b.txt"));
    download->setPreferredConfilctReolutionMode(3);
    download->resolveConflict();
    download->setAdditionalPath(local("Docs/" + copy));
    download->setSuccessful(true);
    service->syncClientDidCompleteOperation(nullptr, download.get());
    EXPECT_EQ(engine->scheduled(), (QStringList{"1,1 " + local("Docs/" + copy) + " -> /Docs/" + copy,
                                                "1,1 " + local("Docs/b.txt") + " -> /Docs/b.txt"}));
    EXPECT_EQ(engine->mtimeOfFile(local("Docs/b.txt")), 1700000000.0);
}

} // namespace
