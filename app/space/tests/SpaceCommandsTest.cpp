// The file manager's commands: the JSON texts read into commands or refused
// (a table of cases), and the commands served on the test bus reaching a
// scripted sync service, a refused one ending with an error and reaching
// nothing.
#include "app/space/tests/FakeSyncService.h"

#include "app/space/QSyncClient.h"
#include "app/space/SpaceCommandHandler.h"
#include "app/space/SpaceCommandJson.h"

#include "interfaces/SpaceCommandsBusAdaptor.h"
#include "platform/bus/tests/PeerCall.h"
#include "platform/bus/BusNames.h"
#include "platform/bus/BusService.h"
#include "platform/bus/tests/EventLoopWait.h"
#include "platform/testsupport/TemporaryHome.h"

#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

namespace {

using spacecommandjson::Command;
using spacecommandjson::Kind;
using spacecommandjson::Refusal;

// Lays out two trees, the home and a folder outside it, joined by a link. The path of the link
// lies within the home while its target does not, so a check on the text of the path alone would
// accept it.
class CommandJson : public ::testing::Test {
protected:
    CommandJson()
    {
        QDir().mkpath(home.filePath("Pictures/Trip"));
        QDir().mkpath(outside.filePath("secret"));
        QFile::link(outside.filePath("secret"), home.filePath("Pictures/escape"));
    }
    // The table is written with $HOME and $OUT because the temporary folders get their names only
    // at run time. replace() changes the string in place, hence the copy.
    QString json(const QString& text) const
    {
        QString made = text;
        return made.replace("$HOME", home.path()).replace("$OUT", outside.path());
    }

    // Made before the home, so it lies outside it.
    QTemporaryDir outside;
    platform::testing::TemporaryHome home;
};

TEST_F(CommandJson, ReadsCommandsAndRefusesWhatTheyCannotMean)
{
    // The only root that local paths may lie under; the outside folder is left out on purpose.
    const QStringList allowed{home.path()};
    // The root is a valid destination for a copy or move, yet may not be shared. In the share rows
    // "localPath" holds a remote path, so "/Pictures/Trip" is accepted although it is not below
    // the home.
    const struct {
        const char* name;
        Kind kind;
        QString text;
        bool accepted;
    } cases[] = {
        {"copy in", Kind::CopyToSpace, R"({"localPath":"$HOME/Pictures/Trip","remotePath":"/Photos"})", true},
        {"move in", Kind::MoveToSpace, R"({"localPath":"$HOME/Pictures/Trip","remotePath":"/"})", true},
        {"start sync", Kind::StartSync, R"({"localPath":"$HOME/Pictures","remotePath":"/Pictures"})", true},
        {"stop sync", Kind::StopSync, R"({"remotePath":"/Pictures"})", true},
        {"exclude", Kind::ExcludeSync, R"({"remotePath":"/Pictures/Trip"})", true},
        {"include", Kind::IncludeSync, R"({"remotePath":"/Pictures/Trip"})", true},
        {"share", Kind::ShareByEmail, R"({"localPath":"/Pictures/Trip","recipients":["a@example.org"]})", true},
        {"not JSON", Kind::StopSync, R"({"remotePath":)", false},
        {"an array", Kind::StopSync, R"(["/Pictures"])", false},
        {"a bare string", Kind::StopSync, R"("/Pictures")", false},
        {"no remote path", Kind::ExcludeSync, R"({"localPath":"/Pictures"})", false},
        {"a remote path of another type", Kind::StopSync, R"({"remotePath":7})", false},
        {"an empty remote path", Kind::StopSync, R"({"remotePath":""})", false},
        {"a relative remote path", Kind::StopSync, R"({"remotePath":"Pictures"})", false},
        {"a remote path that climbs", Kind::IncludeSync, R"({"remotePath":"/Pictures/../etc"})", false},
        {"no local path", Kind::CopyToSpace, R"({"remotePath":"/Photos"})", false},
        {"a relative local path", Kind::CopyToSpace, R"({"localPath":"Pictures/Trip","remotePath":"/"})", false},
        {"a local path that climbs", Kind::MoveToSpace, R"({"localPath":"$HOME/../etc","remotePath":"/"})", false},
        {"a local path outside the home", Kind::MoveToSpace, R"({"localPath":"$OUT/secret","remotePath":"/"})", false},
        {"a link out of the home", Kind::CopyToSpace, R"({"localPath":"$HOME/Pictures/escape","remotePath":"/"})",
         false},
        {"a local path that is not there", Kind::StartSync, R"({"localPath":"$HOME/None","remotePath":"/None"})",
         false},
        {"share without recipients", Kind::ShareByEmail, R"({"localPath":"/Pictures/Trip","recipients":[]})", false},
        {"share to a non-address", Kind::ShareByEmail, R"({"localPath":"/Pictures/Trip","recipients":["bob"]})",
         false},
        {"share of the root", Kind::ShareByEmail, R"({"localPath":"/","recipients":["a@example.org"]})", false},
    };
    for (const auto& c : cases) {
        const auto read = spacecommandjson::read(c.kind, json(c.text), allowed);
        EXPECT_EQ(std::holds_alternative<Command>(read), c.accepted) << c.name;
        // A refusal has to give some reason, but which one is not compared. A row therefore proves
        // that its text is refused, not that it is refused for the fault it is named after.
        if (const auto* refusal = std::get_if<Refusal>(&read)) {
            EXPECT_FALSE(refusal->reason.isEmpty()) << c.name;
        }
    }
}

TEST_F(CommandJson, ShareByEmailKeepsTheSpecifiedFormat)
{
    // std::get throws if the text was refused, so an unexpected refusal fails the test here
    // instead of yielding an empty command.
    const auto read = [&](const QString& text) {
        return std::get<Command>(spacecommandjson::read(Kind::ShareByEmail, text, {home.path()}));
    };
    // The remote path travels as "localPath"; without "isDir" the item is a folder.
    const Command folder = read(R"({"localPath":"/Docs","recipients":["a@example.org","b@example.org"]})");
    EXPECT_EQ(folder.remotePath, "/Docs");
    EXPECT_TRUE(folder.isDirectory);
    EXPECT_EQ(folder.recipients, QStringList({"a@example.org", "b@example.org"}));
    // "isDir" is a word here, not a boolean, and "file" makes the item a file.
    EXPECT_FALSE(read(R"({"localPath":"/a.txt","isDir":"file","recipients":["a@example.org"]})").isDirectory);
}

// The handler served on the test bus, called from a connection of its own as
// the file manager calls it.
class CommandsOnTheBus : public ::testing::Test {
protected:
    // Builds the chain a call runs through, from its far end: the scripted service, the client,
    // the handler, the adaptor, and the bus name in front. Each is given the one before, and the
    // order of the members ensures that they are torn down from the bus name backwards.
    CommandsOnTheBus()
    {
        QDir().mkpath(home.filePath("Pictures/Trip"));
        QSyncClient::Options options;
        options.callTimeout = std::chrono::milliseconds(300);
        options.serviceName.clear();
        client = std::make_unique<QSyncClient>(service, options);
        handler = std::make_unique<SpaceCommandHandler>(*client, QStringList{home.path()});
        adaptor = std::make_unique<SpaceCommandsBusAdaptor>(*handler);
        bus = std::make_unique<platform::BusService>(QString::fromLatin1(SpaceCommandsProtocol::kBusName),
                                                     adaptor.get());
    }

    // Qt keeps connections by name for the whole process. Without this, the next test asking for
    // "file-manager" would be given the old connection again.
    ~CommandsOnTheBus() override { QDBusConnection::disconnectFromBus("file-manager"); }

    // The error name of a refused call, empty when it was taken.
    QString call(const QString& method, const QString& json)
    {
        const QDBusPendingCall pending = platform::testing::callAsPeer(
            caller, QString::fromLatin1(SpaceCommandsProtocol::kBusName), method, {json});
        // Only a finished call can tell an error from an answer, so this is checked before
        // isError() is read.
        EXPECT_TRUE(pending.isFinished());
        return pending.isError() ? pending.error().name() : QString();
    }

    platform::testing::TemporaryHome home;
    // Shared with the client, so that the test can read the recorded calls while the client is
    // using the service.
    std::shared_ptr<FakeSyncService> service = std::make_shared<FakeSyncService>();
    std::unique_ptr<QSyncClient> client;
    std::unique_ptr<SpaceCommandHandler> handler;
    std::unique_ptr<SpaceCommandsBusAdaptor> adaptor;
    std::unique_ptr<platform::BusService> bus;
    QDBusConnection caller = QDBusConnection::connectToBus(QDBusConnection::SessionBus, "file-manager");
};

TEST_F(CommandsOnTheBus, CarriesOutCheckedCommandsInOrderAndRefusesTheRest)
{
    // A result that counts as true ends the test here, since without the bus name none of the
    // calls below could be served.
    ASSERT_FALSE(bus->start());
    const QString trip = home.filePath("Pictures/Trip");
    const QString copy = QStringLiteral(R"({"localPath":"%1","remotePath":"/Photos"})").arg(trip);
    // Three identical commands have to arrive as three copies; repeats are neither merged nor
    // dropped.
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(call("kQFinderSyncDCopyToSpace", copy), "");
    EXPECT_EQ(call("kQFinderSyncDMoveToSpace", copy), "");
    EXPECT_EQ(call("kQFinderSyncRUverStart", QStringLiteral(R"({"localPath":"%1","remotePath":"/Trip"})").arg(trip)),
              "");
    EXPECT_EQ(call("kQFinderSyncRUverStop", R"({"remotePath":"/Trip"})"), "");
    EXPECT_EQ(call("kQFinderSyncDExcludeSyncPath", R"({"remotePath":"/Trip/a"})"), "");
    EXPECT_EQ(call("kQFinderSyncDIncludeSyncPath", R"({"remotePath":"/Trip/a"})"), "");
    // No "isDir" is given, so the item reaches the service as a folder, as the word "folder" in
    // the last expected entry shows.
    EXPECT_EQ(call("kQFinderSyncDShareByEmail", R"({"localPath":"/Trip","recipients":["a@example.org"]})"), "");

    // The error name is derived from the bus name and is the same whatever the fault, so the
    // caller cannot tell the refusals below apart by name.
    const QString refused = platform::busnames::errorName(QString::fromLatin1(SpaceCommandsProtocol::kBusName));
    // Three different faults: no JSON object, a missing key, and a local path outside the home.
    EXPECT_EQ(call("kQFinderSyncDCopyToSpace", R"(["not", "an", "object"])"), refused);
    EXPECT_EQ(call("kQFinderSyncRUverStop", R"({})"), refused);
    EXPECT_EQ(call("kQFinderSyncDMoveToSpace", R"({"localPath":"/etc/passwd","remotePath":"/"})"), refused);
    // An answer only says that a command was taken, and the work may still be going on. Reading
    // the record before this wait could miss the last entries.
    handler->waitForCommands();
    const QString copied = "copyLocalFile " + trip + " /Photos";
    // The exact list proves three things at once: each accepted command arrived, they kept the
    // order of the calls, and the three refused ones left no trace. Mind the arguments: copy and
    // move give the local path first, addSyncPath the remote one.
    EXPECT_EQ(service->calls(),
              QStringList({copied, copied, copied, "moveLocalFile " + trip + " /Photos", "addSyncPath /Trip " + trip,
                           "removeSyncPath /Trip", "excludeSyncPath /Trip/a", "includeSyncPath /Trip/a",
                           "sendSharingFileByEmail /Trip folder a@example.org"}));
}

} // namespace
