// Conflicts: the configured modes and the codes they answer, the question the
// user is asked, the answer that comes back, the question nobody answers (on
// the injected clock), and the folder download that follows "keep both".
#include "services/sync/tests/SyncServiceFixture.h"

#include "core/sync/QVSyncOperation.h"
#include "core/testsupport/QVManualClock.h"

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

TEST_F(ConflictAnswers, WithoutAModeTheUsersAnswerComesBack)
{
    for (const qint32 answer : {0, 1, 3}) {
        QStringList questions;
        askConflict = [&](const QSyncConflictQuestion& question, std::function<void(qint32)> reply) {
            questions << question.message.section('\n', 1, 1);
            reply(answer);
            reply(answer == 0 ? 1 : 0);   // a second answer changes nothing
        };
        startWithMode(std::nullopt);
        auto operation = download();
        EXPECT_EQ(askFromOperationThread(*operation), answer);
        EXPECT_EQ(questions, QStringList{"a.txt"});
    }
}

TEST_F(ConflictAnswers, AQuestionNobodyAnswersCancelsAfterTenMinutes)
{
    auto manual = std::make_shared<QVManualClock>();
    clock = manual;
    // The question may reach the main thread after the wait has ended.
    askConflict = [](const QSyncConflictQuestion&, std::function<void(qint32)> reply) { reply(1); };
    startWithMode(QString("kQVUnHandled"));
    auto operation = download();
    EXPECT_EQ(askFromOperationThread(*operation), 0);
    EXPECT_EQ(manual->sleeps(), QList<double>{600.0});
    // A late answer changes nothing.
    platform::testing::waitUntil([] { return false; }, std::chrono::milliseconds(20));
}

TEST_F(ConflictAnswers, AnOpenQuestionEndsWithTheService)
{
    auto askedPromise = std::make_shared<std::promise<void>>();
    askConflict = [askedPromise](const QSyncConflictQuestion&, std::function<void(qint32)>) { askedPromise->set_value(); };
    startWithMode(std::nullopt);
    auto operation = download();
    auto answer = std::async(std::launch::async, [&] {
        return service->syncClientShouldHandleConflictWithOperation(nullptr, operation.get());
    });
    auto asked = askedPromise->get_future();
    ASSERT_TRUE(platform::testing::waitUntil([&] { return asked.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));
    service->cancelStartUpWaits();
    EXPECT_EQ(answer.get(), 0);
}

// After an upload went up under another name the folder comes down; after a
// download came down under another name both versions are here, and a folder
// download would overwrite this computer's version.
TEST_F(ConflictAnswers, KeepBothDownloadsTheFolderAfterAnUploadOnly)
{
    startWithMode(QString("kQVKeepBoth"));
    struct Case {
        qint32 direction;
        const char* path;
        const char* additionalPath;
        qint32 mode;
        QStringList scheduled;
    };
    const QString docs = local("Docs");
    const Case cases[] = {
        {kUp, "", "/Docs/a 1.txt", 3, {"1,2 /Docs -> " + docs}},
        {kDown, "/Docs/a.txt", "", 3, {}},
        {kUp, "", "/Docs/a.txt", 1, {}},
        {kUp, "", "/Other/a 1.txt", 3, {}},
    };
    for (const Case& c : cases) {
        {
            QMutexLocker lock(&engine->mutex);
            engine->operations.clear();
        }
        auto conflicting = QVSyncOperation::create(QVSyncOperation::kTypeSync, c.direction);
        conflicting->setPath(c.path);
        conflicting->setAdditionalPath(c.additionalPath);
        conflicting->setPreferredConfilctReolutionMode(c.mode);
        service->syncClientDidSolvedConflictOnOperation(nullptr, conflicting.get());
        EXPECT_EQ(engine->scheduled(), c.scheduled) << c.path << c.additionalPath;
        if (c.scheduled.isEmpty())
            continue;
        QMutexLocker lock(&engine->mutex);
        const auto& followUp = engine->operations.front();
        EXPECT_EQ(followUp->preferredConfilctReolutionMode(), 1);
        ASSERT_EQ(followUp->dependencies().size(), 1u);
        EXPECT_EQ(followUp->dependencies().front().get(), conflicting.get());
    }
}

} // namespace
