// Changes made on a computer while its sync service was stopped, some
// against a change the other computer sent meanwhile. Once the service runs
// again they reach the server as if it had watched them happen (a file
// deleted here stays deleted everywhere), unless the server changed the item
// since: then the server's change wins and comes down.
#include "services/sync/tests/TwoComputers.h"
#include "services/sync/tests/UserWorkload.h"

#include "platform/testsupport/ServiceBusPolling.h"

#include <gtest/gtest.h>

#include <QDir>

#include <algorithm>
#include <memory>
#include <ostream>

namespace {

constexpr auto kSettleLimit = std::chrono::seconds(120);
constexpr auto kServerLimit = std::chrono::seconds(60);
constexpr int kStopped = 0;
constexpr int kRunning = 1;
constexpr qsizetype kFileSize = 2048;

// What both computers hold when the first one's service stops.
const QStringList kStartFiles{QStringLiteral("P/a.txt"), QStringLiteral("P/b.txt"), QStringLiteral("c.txt")};

// One change to a computer's folder.
struct Step {
    enum Kind { Nothing, Write, WriteKeepingTime, Move, Remove };
    Kind kind = Nothing;
    const char* path = "";
    const char* to = "";
};

void apply(UserWorkload& person, const Step& step)
{
    const QString path = QString::fromUtf8(step.path);
    switch (step.kind) {
    case Step::Nothing:
        return;
    case Step::Write:
        person.write(path, person.uniqueContents(kFileSize));
        return;
    case Step::WriteKeepingTime:
        person.overwriteKeepingTime(path, person.uniqueContents(kFileSize));
        return;
    case Step::Move:
        ASSERT_TRUE(person.move(path, QString::fromUtf8(step.to))) << step.path;
        return;
    case Step::Remove:
        ASSERT_TRUE(person.remove(path)) << step.path;
        return;
    }
}

bool holds(const FolderState& folder, const QByteArray& contents)
{
    return std::any_of(folder.files.begin(), folder.files.end(),
                       [&](const auto& file) { return file.second == contents; });
}

struct WhileStopped {
    const char* name;
    Step here;        // on the computer whose service is stopped
    Step onServer;    // sent by the other computer meanwhile
    QStringList gone; // items of the start that end nowhere (neither computer, nor the server)
    // Both sides changed the file: each side's contents end in both folders,
    // one of them in a conflict copy.
    bool keepsBoth = false;
};

void PrintTo(const WhileStopped& change, std::ostream* out) { *out << change.name; }

const WhileStopped kChanges[] = {
    {"FileDeleted", {Step::Remove, "c.txt"}, {}, {"c.txt"}},
    {"FileRenamed", {Step::Move, "c.txt", "d.txt"}, {}, {"c.txt"}},
    {"FileMovedIntoAFolder", {Step::Move, "c.txt", "P/c.txt"}, {}, {"c.txt"}},
    {"FileEdited", {Step::Write, "c.txt"}, {}, {}},
    // As a copy that keeps the time leaves it (cp -p): only the contents tell.
    {"FileEditedKeepingItsSizeAndTime", {Step::WriteKeepingTime, "c.txt"}, {}, {}},
    {"FileAdded", {Step::Write, "new.txt"}, {}, {}},
    {"FolderDeleted", {Step::Remove, "P"}, {}, {"P", "P/a.txt", "P/b.txt"}},
    {"FolderRenamed", {Step::Move, "P", "Q"}, {}, {"P"}},
    // The server's side wins where it changed the item since.
    {"FileDeletedHereEditedOnTheServer", {Step::Remove, "c.txt"}, {Step::Write, "c.txt"}, {}},
    {"FileDeletedHereAnotherNewOnTheServer", {Step::Remove, "c.txt"}, {Step::Write, "P/new.txt"}, {"c.txt"}},
    {"FolderDeletedHereAFileAddedInItOnTheServer", {Step::Remove, "P"}, {Step::Write, "P/new.txt"}, {"P/a.txt", "P/b.txt"}},
    {"FolderDeletedHereAFileEditedInItOnTheServer", {Step::Remove, "P"}, {Step::Write, "P/a.txt"}, {"P/b.txt"}},
    {"FileEditedKeepingItsTimeHereAndOnTheServer", {Step::WriteKeepingTime, "c.txt"}, {Step::Write, "c.txt"}, {}, true},
};

class SyncWhileStopped : public ::testing::TestWithParam<WhileStopped> {
protected:
    void SetUp() override
    {
        m_rig = std::make_unique<TwoComputers>(QStringLiteral("/WhileStopped-") + GetParam().name,
                                               QStringLiteral("kQVKeepBoth"));
        ASSERT_TRUE(m_rig->error().isEmpty()) << qPrintable(m_rig->error());
        for (int index = 0; index < TwoComputers::kComputers; ++index)
            m_people.push_back(std::make_unique<UserWorkload>(m_rig->computerName(index), m_rig->localRoot(index), index));
    }

    std::string logs() const
    {
        const QString folder = QDir::temp().filePath(QStringLiteral("sync-while-stopped-%1").arg(GetParam().name));
        m_rig->keepLogs(folder);
        return "\nservice logs in " + folder.toStdString();
    }

    // The server holds what the running computer wrote in the round.
    bool serverHasTheOtherWrites() const
    {
        const FolderState server = m_rig->remote();
        for (const auto& [path, contents] : m_people[kRunning]->written()) {
            const auto found = server.files.find(path);
            if (found == server.files.end() || found->second != contents)
                return false;
        }
        return true;
    }

    std::unique_ptr<TwoComputers> m_rig;
    std::vector<std::unique_ptr<UserWorkload>> m_people;
};

TEST_P(SyncWhileStopped, ReachesTheServerUnlessTheServerChangedTheItem)
{
    const WhileStopped& change = GetParam();
    std::map<QByteArray, QString> required;
    for (const QString& relative : kStartFiles) {
        const QByteArray contents = m_people[kStopped]->uniqueContents(kFileSize);
        m_people[kStopped]->write(relative, contents);
        if (!change.gone.contains(relative))
            required[ServerFileSpace::digestOf(contents)] = relative;
    }
    ASSERT_TRUE(m_rig->waitUntilSettled(kSettleLimit)) << logs();
    ASSERT_EQ(m_rig->local(kRunning).files.size(), std::size_t(kStartFiles.size())) << logs();

    ASSERT_TRUE(m_rig->computer(kStopped).stopService()) << logs();
    for (const auto& person : m_people)
        person->startRound();
    apply(*m_people[kStopped], change.here);
    apply(*m_people[kRunning], change.onServer);
    ASSERT_TRUE(platform::testing::pollUntil([&] { return serverHasTheOtherWrites(); }, kServerLimit)) << logs();
    ASSERT_TRUE(m_rig->startService(kStopped)) << logs();

    ASSERT_TRUE(m_rig->waitUntilSettled(kSettleLimit)) << qPrintable(m_rig->differences().join('\n')) << logs();
    EXPECT_EQ(m_rig->differences().join('\n').toStdString(), "") << logs();
    EXPECT_EQ(m_rig->lostContents(required).join('\n').toStdString(), "") << "start files lost" << logs();
    FolderState here = m_rig->local(kStopped);
    for (const QString& item : change.gone)
        EXPECT_TRUE(!here.files.contains(item) && !here.folders.contains(item)) << qPrintable(item) << " came back" << logs();
    // The last write of either side is what both hold.
    for (const auto& person : m_people) {
        for (const auto& [path, contents] : person->written()) {
            if (change.keepsBoth)
                EXPECT_TRUE(holds(here, contents)) << qPrintable(path) << " lost an edit" << logs();
            else
                EXPECT_EQ(here.files[path], contents) << qPrintable(path) << logs();
        }
    }
}

std::string changeName(const ::testing::TestParamInfo<WhileStopped>& info) { return info.param.name; }

INSTANTIATE_TEST_SUITE_P(Changes, SyncWhileStopped, ::testing::ValuesIn(kChanges), changeName);

} // namespace
