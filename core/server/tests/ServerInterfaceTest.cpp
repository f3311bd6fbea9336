// The abstract interface: what a server that leaves a primitive out answers, and the operations
// the base itself provides.
#include "core/net/tests/LogCapture.h"
#include "core/server/QSSRemoteServer.h"
#include "core/snapshot/DirSnapshot.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

// A server that provides only the existence check, answering from a fixed set.
class OneCallServer final : public QSSServer {
public:
    // Keeps the pointer as received and never writes through it, so a test can check what the
    // caller passed.
    bool fileExistsAtPathAdditionalInfo(const QString& path, QVariantMap* info) override
    {
        lastInfo = info;
        return path == "/present";
    }
    // A non-null marker that is only compared, never dereferenced: a null found here later proves
    // that a call came in and passed null.
    QVariantMap* lastInfo = reinterpret_cast<QVariantMap*>(1);
};

// Calls each primitive that OneCallServer does not override and checks two things: the empty value
// for its return type (null, 0, false, -1 or no bytes) and a log line naming the primitive.
TEST(ServerInterfaceTest, MissingPrimitivesReportThemselvesAndAnswerEmpty)
{
    // The name is also the text looked for in the log, so it must match the method's spelling
    // exactly.
    struct Case {
        const char* name;
        std::function<bool(QSSServer&)> answersEmpty;
    };
    const QList<Case> cases {
        {"clone", [](QSSServer& s) { return s.clone() == nullptr; }},
        {"beginSendWholeFile", [](QSSServer& s) { return s.beginSendWholeFile("/a", {}) == 0; }},
        {"linkItemAtPath", [](QSSServer& s) { return !s.linkItemAtPath("/a", "/b"); }},
        {"getDeltaChunkWithOffset", [](QSSServer& s) { bool eof = false; return s.getDeltaChunkWithOffset(0, 1, &eof, 1).isEmpty(); }},
        {"uploadChunk", [](QSSServer& s) { return s.uploadChunk("x", {}, nullptr) == -1; }},
        {"snapshotForPath", [](QSSServer& s) { return s.snapshotForPath("/", {}) == nullptr; }},
        {"sha1WithFileAtPath", [](QSSServer& s) { return s.sha1WithFileAtPath("/a").isNull(); }},
        {"deleteFileWithDeleteType", [](QSSServer& s) { return !s.deleteFileWithDeleteType("/a", "all", {}, nullptr); }},
    };
    OneCallServer server;
    for (const Case& c : cases) {
        // A new capture for each case, so that a line logged by an earlier case cannot satisfy
        // this one.
        LogCapture log;
        // The call has to come before the log check, because it is what writes the line.
        EXPECT_TRUE(c.answersEmpty(server)) << c.name;
        EXPECT_TRUE(log.contains(QStringLiteral("%1 is not implemented by this server").arg(c.name))) << c.name;
    }
}

// The server gets no URL, delegate or transport here: these answers need none of them.
TEST(ServerInterfaceTest, TheRemoteServerLeavesTheRemoteDeltaAndLinkPrimitivesOut)
{
    QSSRemoteServer server;
    LogCapture log;
    EXPECT_EQ(server.beginSendWholeFile("/a", {}), 0u);
    EXPECT_FALSE(server.linkItemAtPath("/a", "/b"));
    EXPECT_TRUE(log.contains("beginSendWholeFile is not implemented by this server"));
    EXPECT_TRUE(log.contains("linkItemAtPath is not implemented by this server"));
    EXPECT_FALSE(server.canIndexForBackup());
}

// The short form must reach the override with a null info pointer, which replaces the marker in
// lastInfo, and must hand back the override's answer for both a present and an absent path.
TEST(ServerInterfaceTest, FileExistsForwardsWithoutInformation)
{
    OneCallServer server;
    EXPECT_TRUE(server.fileExistsAtPath("/present"));
    EXPECT_EQ(server.lastInfo, nullptr);
    EXPECT_FALSE(server.fileExistsAtPath("/absent"));
    EXPECT_FALSE(server.canIndexForBackup());
}

} // namespace
