// The change list with its cursors, and the snapshot jobs whose result is the
// tree as a gzipped, Base64-encoded text snapshot.
#include "ApiSession.h"
#include "SharedServer.h"

#include <QJsonArray>

#include <gtest/gtest.h>

#include <functional>

namespace devserver::testing {
namespace {

// Comparable as a whole, so a step's expected records can be checked as one vector, including
// their order and number.
struct ChangeRecord {
    std::string type;
    std::string path;
    std::string additionalPath;
    bool operator==(const ChangeRecord&) const = default;
};

// Lets GoogleTest print the records in words when a comparison fails.
std::ostream& operator<<(std::ostream& out, const ChangeRecord& record)
{
    return out << record.type << ' ' << record.path << ' ' << record.additionalPath;
}

class ChangeList : public ::testing::Test {
protected:
    ApiSession session = ApiSession::newAccount(sharedServer());

    QJsonObject poll(int cursor)
    {
        const HttpResponse reply = session.form("api/1/qss/updates", {{"cursor", std::to_string(cursor)}});
        EXPECT_EQ(reply.status, 200) << reply.body;
        return reply.envelopeBody();
    }
    // The records after the cursor; moves the cursor as the client does.
    std::vector<ChangeRecord> changesSince(int& cursor)
    {
        const QJsonObject body = poll(cursor);
        std::vector<ChangeRecord> records;
        // A reply without "updates" means nothing has changed; it carries only the position to go
        // on from.
        if (!body.contains("updates")) {
            cursor = body.value("last_cursor").toInt();
            return records;
        }
        int previous = cursor;
        for (const QJsonValue& value : body.value("updates").toArray()) {
            const QJsonObject update = value.toObject();
            // Starts from the cursor that was asked for, so records at or before it, duplicates
            // and records out of order all fail here.
            EXPECT_GT(update.value("cursor").toInt(), previous);
            previous = update.value("cursor").toInt();
            EXPECT_TRUE(update.value("metadata").toObject().contains("size"));
            records.push_back({update.value("type").toString().toStdString(),
                update.value("path").toString().toStdString(),
                update.value("additional_path").toString().toStdString()});
        }
        // Moves to the last record received, so the next poll starts right after it.
        cursor = previous;
        return records;
    }
};

TEST_F(ChangeList, everyKindOfChangeAdvancesTheCursorWithItsRecord)
{
    const QJsonObject first = poll(0);
    int cursor = first.value("last_cursor").toInt();
    EXPECT_GE(cursor, 1);
    EXPECT_EQ(first.value("next_request_delay").toInt(), 2);
    // Polling from the position just handed out must give nothing, which makes it a clean start
    // for the steps below.
    EXPECT_TRUE(changesSince(cursor).empty());

    struct Step {
        const char* name;
        std::function<void()> action;
        std::vector<ChangeRecord> expected;
    };
    const std::vector<Step> steps {
        {"upload new", [&] { session.upload("/p/a.txt", "1"); }, {{"mkdir", "/p", ""}, {"add", "/p/a.txt", ""}}},
        {"upload again", [&] { session.upload("/p/a.txt", "22"); }, {{"update", "/p/a.txt", ""}}},
        {"mkdir", [&] { session.mkdir("/q"); }, {{"mkdir", "/q", ""}}},
        {"rename", [&] { session.form("api/1/qss/rename", {{"source", "/q"}, {"destination", "/r"}}); },
            {{"rename", "/q", "/r"}}},
        {"move", [&] { session.form("api/1/qss/rename", {{"source", "/r"}, {"destination", "/p/r"}}); },
            {{"move", "/r", "/p/r"}}},
        {"attributes",
            [&] { session.form("api/1/qss/set_item_attributes", {{"filepath", "/p/a.txt"}, {"mtime", "5"}}); },
            {{"update", "/p/a.txt", ""}}},
        {"symlink", [&] { session.form("api/1/qss/symlink", {{"source", "/p/l"}, {"link_destination", "a.txt"}}); },
            {{"add", "/p/l", ""}}},
        {"trash", [&] { session.form("api/1/qss/delete", {{"filepath", "/p/l"}, {"trash", "1"}}); },
            {{"move", "/p/l", "/Trash/l"}}},
        {"restore", [&] { session.form("api/1/qss/restore", {{"filepath", "/Trash/l"}}); },
            {{"move", "/Trash/l", "/p/l"}}},
        {"delete last version",
            [&] {
                // The file has two versions from the two uploads. Dropping the newest leaves the
                // older one, so the record is an "update" and not a "delete".
                session.json("api/1/qss/delete", {{"filepath", "/p/a.txt"}, {"delete_type", "last"}});
            },
            {{"update", "/p/a.txt", ""}}},
        {"delete", [&] { session.form("api/1/qss/delete", {{"filepath", "/p/r"}}); }, {{"delete", "/p/r", ""}}},
        {"folder contents", [&] { session.form("api/1/qss/delete", {{"filepath", "/p/*"}}); },
            {{"delete", "/p/a.txt", ""}, {"delete", "/p/l", ""}}},
        {"mark is no change", [&] { session.json("api/2/qss/mark_as_deleted_in_backup", {{"filepath", "/p"}}); }, {}},
    };
    for (const Step& step : steps) {
        step.action();
        const int before = cursor;
        EXPECT_EQ(changesSince(cursor), step.expected) << step.name;
        // The last step expects no records, so the cursor is not required to move there.
        if (!step.expected.empty()) {
            EXPECT_GT(cursor, before) << step.name;
        }
    }
    EXPECT_EQ(poll(cursor).value("last_cursor").toInt(), cursor);
}

TEST_F(ChangeList, refusesACursorThatIsNotA32BitNumber)
{
    // 2147483648 is 2 to the power of 31, one more than the largest signed 32-bit number.
    EXPECT_EQ(session.form("api/1/qss/updates", {{"cursor", "2147483648"}}).status, 400);
    EXPECT_EQ(session.form("api/1/qss/updates", {{"cursor", "many"}}).status, 400);
}

TEST_F(ChangeList, accountsSeeOnlyTheirOwnChanges)
{
    ApiSession other = ApiSession::newAccount(sharedServer());
    // Taken before the other account uploads, so a record leaking across accounts would come after
    // this cursor and be seen.
    int cursor = poll(0).value("last_cursor").toInt();
    other.upload("/theirs.txt", "x");
    EXPECT_TRUE(changesSince(cursor).empty());
}

class SnapshotJob : public ::testing::Test {
protected:
    ApiSession session = ApiSession::newAccount(sharedServer());

    QJsonObject status(const char* job) { return statusOn(session, job); }

    // Takes the session as a parameter so that a test can poll as another computer. A failed job
    // still answers HTTP 200; its outcome is in job_status.
    static QJsonObject statusOn(const ApiSession& caller, const char* job)
    {
        const HttpResponse reply = caller.form("api/2/qss/job_status", {{"job_name", job}});
        EXPECT_EQ(reply.status, 200) << reply.body;
        return reply.envelopeBody();
    }
};

TEST_F(SnapshotJob, syncFormSubmitsThenPollsTheTreeOfAFolder)
{
    // The fraction .9 shows that the snapshot cuts the time to whole seconds: 1700000000 is
    // expected below, not 1700000001.
    session.upload("/top/a.txt", "12345", {4, false, 1700000000.9});
    // A bar and a newline in the name check that the length prefix, and not a separator, ends the
    // path. The content is empty, so the size is 0.
    session.upload("/top/sub dir/b|c\nd", "", {4, false, 1600000000});
    session.upload("/top b", "x");
    session.form("api/1/qss/symlink", {{"source", "/top/link"}, {"link_destination", "a.txt"}, {"mtime", "1"}});

    ASSERT_EQ(session.form("api/2/qss/submit_job", {{"job_name", "snapshot_qdisk"}, {"dirpath", "/"}}).status, 200);
    const QJsonObject done = status("snapshot_qdisk");
    ASSERT_EQ(done.value("job_status").toInt(), 2);
    const ParsedSnapshot tree = parseTextSnapshot(decodeJobResult(done.value("job_result").toString().toStdString()));
    // Each folder is followed by its contents before its next sibling. Plain byte order would put
    // "/top b" before "/top/a.txt", since a space sorts before a slash. /Trash is listed although
    // the test did not make it.
    const std::vector<std::string> order {"/Trash", "/top", "/top/a.txt", "/top/link", "/top/sub dir",
        "/top/sub dir/b|c\nd", "/top b"};
    EXPECT_EQ(tree.order, order);
    EXPECT_EQ(tree.records.at("/top/a.txt"), "5|2|1700000000");
    // The size of a link is the length of its target: "a.txt" has 5 characters.
    EXPECT_EQ(tree.records.at("/top/link"), "5|3|1");
    EXPECT_EQ(tree.records.at("/top/sub dir/b|c\nd"), "0|2|1600000000");
    // The folder's time is set by the server and cannot be predicted, so only size and type are
    // compared.
    EXPECT_EQ(tree.records.at("/top").substr(0, 4), "0|1|");

    // A sub-tree: paths relative to its folder.
    ASSERT_EQ(session.form("api/2/qss/submit_job", {{"job_name", "snapshot_qdisk"}, {"dirpath", "/top/sub dir"}})
                  .status,
        200);
    const QJsonObject sub = status("snapshot_qdisk");
    // The folder asked for is the root of the result and has no record of its own.
    EXPECT_EQ(parseTextSnapshot(decodeJobResult(sub.value("job_result").toString().toStdString())).order,
        std::vector<std::string> {"/b|c\nd"});
}

// Two computers of one account name their jobs alike: each polls the tree it asked for.
TEST_F(SnapshotJob, eachComputerOfAnAccountGetsItsOwnJob)
{
    session.upload("/one/a.txt", "x");
    session.upload("/two/b.txt", "y");
    const ApiSession other = session.onDevice("the other computer");
    ASSERT_EQ(session.form("api/2/qss/submit_job", {{"job_name", "snapshot_qdisk"}, {"dirpath", "/one"}}).status, 200);
    ASSERT_EQ(other.form("api/2/qss/submit_job", {{"job_name", "snapshot_qdisk"}, {"dirpath", "/two"}}).status, 200);
    const auto tree = [](const QJsonObject& done) {
        return parseTextSnapshot(decodeJobResult(done.value("job_result").toString().toStdString())).order;
    };
    // Polled in the reverse order of nothing but the device: both jobs have the same name and
    // account. If they shared one slot, the second submission would replace the first and one of
    // the two trees would be wrong.
    EXPECT_EQ(tree(statusOn(other, "snapshot_qdisk")), std::vector<std::string> {"/b.txt"});
    EXPECT_EQ(tree(statusOn(session, "snapshot_qdisk")), std::vector<std::string> {"/a.txt"});
}

TEST_F(SnapshotJob, backupFormOnlyPollsAndAMissingFolderFails)
{
    session.upload("/Users/me/file", "x");
    // Nothing was submitted under this name, yet the poll itself delivers the whole tree of the
    // account.
    const QJsonObject polled = status("snapshot_qbackupd");
    ASSERT_EQ(polled.value("job_status").toInt(), 2);
    EXPECT_EQ(parseTextSnapshot(decodeJobResult(polled.value("job_result").toString().toStdString())).order,
        (std::vector<std::string> {"/Trash", "/Users", "/Users/me", "/Users/me/file"}));

    // A missing folder is not refused on submission; the failure shows up only when the job is
    // polled.
    ASSERT_EQ(session.form("api/2/qss/submit_job", {{"job_name", "snapshot_qbackupd"}, {"dirpath", "/none"}}).status,
        200);
    EXPECT_EQ(status("snapshot_qbackupd").value("job_status").toInt(), 3);
    // The failure is reported once. The next poll finds no submitted job and again answers with
    // the whole tree, hence 2 after 3.
    EXPECT_EQ(status("snapshot_qbackupd").value("job_status").toInt(), 2);
    // An unknown job name, in contrast, is refused at once.
    EXPECT_EQ(session.form("api/2/qss/submit_job", {{"job_name", "mine_bitcoin"}}).status, 400);
}

} // namespace
} // namespace devserver::testing
