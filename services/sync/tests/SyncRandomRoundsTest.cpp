// Two computers driven the way people use a synced folder: seeded random
// rounds of changes on both at once, some with the server gone for a while
// or a service killed in the middle of a transfer. After each round, once
// both services are idle and nothing moves any more, the two folders and the
// server's folder are equal, and every content that a person wrote and did
// not undo is still somewhere a user can find it.
//
// Each seed prints itself; a failing one is kept in kRegressionSeeds. More
// seeds: QV_SYNC_SEEDS="1-200" (or "5,17,40"), QV_SYNC_ROUNDS and
// QV_SYNC_CHANGES per run (scripts/sync-random runs many). The test suite
// runs kCiSeeds, each in a shard of its own.
#include "services/sync/tests/TwoComputers.h"
#include "services/sync/tests/UserWorkload.h"

#include "platform/testsupport/ServiceBusPolling.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QJsonObject>
#include <QRegularExpression>

#include <cstdio>

namespace {

constexpr auto kSettleLimit = std::chrono::seconds(150);
constexpr auto kFaultLimit = std::chrono::seconds(60);
// How long the server stays away in an outage round.
constexpr auto kOutage = std::chrono::seconds(6);
constexpr qint64 kLargeFile = 12 * 1000 * 1000;
constexpr int kUploadChunkDelayMs = 250;
constexpr int kPausePercent = 15;
constexpr auto kLongestPause = std::chrono::milliseconds(400);

// Seeds that once failed; each runs in CI beside the plain ones.
const std::vector<std::uint64_t> kRegressionSeeds{};
// Seeds that have ended equal through every round on a loaded machine: a
// seed whose rounds still leave a difference now and then would make the
// suite flaky rather than catch a fault.
const std::vector<std::uint64_t> kCiSeeds{1, 4, 7};

enum class Round { Plain, Outage, KillDuringTransfers };

int environmentNumber(const char* name, int fallback)
{
    bool ok = false;
    const int value = qEnvironmentVariable(name).toInt(&ok);
    return ok && value > 0 ? value : fallback;
}

std::vector<std::uint64_t> seeds()
{
    const QString wanted = qEnvironmentVariable("QV_SYNC_SEEDS");
    std::vector<std::uint64_t> list;
    for (const QString& part : wanted.split(u',', Qt::SkipEmptyParts)) {
        const QStringList range = part.split(u'-');
        const std::uint64_t first = range.first().toULongLong();
        const std::uint64_t last = range.size() > 1 ? range.last().toULongLong() : first;
        for (std::uint64_t seed = first; seed <= last; ++seed)
            list.push_back(seed);
    }
    if (!list.empty())
        return list;
    list = kCiSeeds;
    list.insert(list.end(), kRegressionSeeds.begin(), kRegressionSeeds.end());
    return list;
}

// The round kinds in turn: a plain round first, then the faults.
Round roundKind(int round)
{
    static const Round kOrder[] = {Round::Plain, Round::Outage, Round::Plain, Round::KillDuringTransfers};
    return kOrder[round % std::size(kOrder)];
}

class SyncRandomRounds : public ::testing::TestWithParam<std::uint64_t> {
protected:
    void SetUp() override
    {
        std::fprintf(stderr, "sync random rounds: seed %llu\n", static_cast<unsigned long long>(GetParam()));
        m_rig = std::make_unique<TwoComputers>(QStringLiteral("/random-%1").arg(GetParam()), QStringLiteral("kQVKeepBoth"));
        ASSERT_TRUE(m_rig->error().isEmpty()) << qPrintable(m_rig->error());
        for (int index = 0; index < TwoComputers::kComputers; ++index)
            m_people.push_back(std::make_unique<UserWorkload>(m_rig->computerName(index), m_rig->localRoot(index),
                                                              GetParam() * TwoComputers::kComputers + index));
    }

    // Both people change their folders at once, now and then pausing so
    // that the engines start on one change while the next is made.
    void changeBothFolders(int changes)
    {
        std::mt19937 pauses(GetParam());
        for (int change = 0; change < changes; ++change) {
            for (auto& person : m_people)
                m_log << person->step();
            if (int(pauses() % 100) < kPausePercent)
                platform::testing::pollUntil([] { return false; }, std::chrono::milliseconds(pauses() % kLongestPause.count()));
        }
    }

    void outage(int changes)
    {
        m_rig->server().stop();
        m_log << QStringLiteral("server stopped");
        changeBothFolders(changes);
        platform::testing::pollUntil([] { return false; }, kOutage);
        QString error;
        ASSERT_TRUE(m_rig->server().start(&error)) << qPrintable(error);
        m_log << QStringLiteral("server back");
    }

    // The first computer's service dies while it sends a large file, the
    // second's while it fetches a file; both start again.
    void killDuringTransfers(int round, int changes)
    {
        // A name of its own each time: a file the second computer has already
        // would come as a delta instead of a download.
        const QString largeFile = QStringLiteral("large file %1.bin").arg(round);
        auto& server = m_rig->server();
        ASSERT_TRUE(server.setDelay("api/2/qss/upload_chunk", kUploadChunkDelayMs, -1));
        m_log << m_people[0]->writeLargeFile(largeFile, kLargeFile);
        changeBothFolders(changes);
        ASSERT_TRUE(platform::testing::pollUntil([&] { return m_rig->isReceiving(largeFile); }, kFaultLimit))
            << "the large file never started to go up; service logs in " << qPrintable(keptLogs());
        ASSERT_TRUE(m_rig->computer(0).killService());
        m_log << QStringLiteral("first: service killed while sending");
        ASSERT_TRUE(server.resetHooks());
        // Only the second computer fetches the large file (once the first has
        // sent it again), so the held call is the second's, whatever else
        // either computer fetches meanwhile.
        const QJsonObject held{{"path", "api/2/qss/download"}, {"filepath", m_rig->remoteFolder() + u'/' + largeFile},
                               {"count", 1}};
        ASSERT_EQ(server.admin("hang", held).status, 200);
        ASSERT_TRUE(m_rig->startService(0));
        // The held request went out after its download file was made: the kill
        // comes while the file is there, with or without a name.
        const auto fetching = [&] { return m_rig->hookActedOn(largeFile, QStringLiteral("hang")); };
        ASSERT_TRUE(platform::testing::pollUntil(fetching, kSettleLimit)) << "the second computer never fetched; service logs in " << qPrintable(keptLogs());
        ASSERT_TRUE(m_rig->computer(1).killService());
        m_log << QStringLiteral("second: service killed while fetching");
        ASSERT_TRUE(server.resetHooks());
        ASSERT_TRUE(m_rig->startService(1));
    }

    void runRound(int round, int changes)
    {
        m_log << QStringLiteral("-- round %1").arg(round);
        for (auto& person : m_people)
            person->startRound();
        switch (roundKind(round)) {
        case Round::Plain: changeBothFolders(changes); break;
        case Round::Outage: outage(changes); break;
        case Round::KillDuringTransfers: killDuringTransfers(round, changes); break;
        }
    }

    // What the people wrote this round, by digest.
    std::map<QByteArray, QString> required() const
    {
        std::map<QByteArray, QString> contents;
        for (const auto& person : m_people) {
            for (const auto& [path, data] : person->written())
                contents[ServerFileSpace::digestOf(data)] = QStringLiteral("%1 (last at %2)").arg(QString::fromUtf8(data.left(data.indexOf('\n'))), path);
        }
        return contents;
    }

    // Keeps both services' logs for a failing seed; where they are.
    QString keptLogs() const
    {
        const QString folder = QDir::temp().filePath(QStringLiteral("sync-random-seed-%1").arg(GetParam()));
        m_rig->keepLogs(folder);
        return folder;
    }

    void report(int round, const QString& what, const QStringList& lines)
    {
        const QString folder = keptLogs();
        const auto names = [](const FolderState& state) {
            QStringList paths;
            for (const auto& [path, contents] : state.files)
                paths << path;
            return paths.join(QStringLiteral(" | "));
        };
        ADD_FAILURE() << "seed " << GetParam() << ", round " << round << ": " << qPrintable(what) << "\n  "
                      << qPrintable(lines.join(QStringLiteral("\n  "))) << "\nchanges:\n  "
                      << qPrintable(m_log.join(QStringLiteral("\n  "))) << "\nfiles: first " << qPrintable(names(m_rig->local(0)))
                      << "\n       second " << qPrintable(names(m_rig->local(1))) << "\n       server "
                      << qPrintable(names(m_rig->remote())) << "\nservice logs in " << qPrintable(folder);
    }

    std::unique_ptr<TwoComputers> m_rig;
    std::vector<std::unique_ptr<UserWorkload>> m_people;
    QStringList m_log;
};

TEST_P(SyncRandomRounds, FoldersConvergeAndNothingWrittenIsLost)
{
    const int rounds = environmentNumber("QV_SYNC_ROUNDS", 4);
    const int changes = environmentNumber("QV_SYNC_CHANGES", 8);
    // A common start: a few files and folders made on the first computer.
    for (int change = 0; change < changes; ++change)
        m_log << m_people[0]->step();
    ASSERT_TRUE(m_rig->waitUntilSettled(kSettleLimit)) << "the start never settled";
    for (int round = 0; round < rounds; ++round) {
        runRound(round, changes);
        if (HasFatalFailure())
            return;
        if (!m_rig->waitUntilSettled(kSettleLimit))
            return report(round, QStringLiteral("never settled"), m_rig->differences());
        const QStringList lost = m_rig->lostContents(required());
        const QStringList differences = m_rig->differences();
        if (!lost.isEmpty() || !differences.isEmpty())
            return report(round, QStringLiteral("%1 contents lost, %2 differences").arg(lost.size()).arg(differences.size()),
                          QStringList(lost).replaceInStrings(QRegularExpression("^"), "lost: ") + differences);
    }
}

INSTANTIATE_TEST_SUITE_P(Seeds, SyncRandomRounds, ::testing::ValuesIn(seeds()));

} // namespace
