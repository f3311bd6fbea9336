/*
 * Checks the commands that CommandJson builds: their names, their JSON text and the inputs it
 * refuses. A table of cases is built first, then one loop compares each command with the expected
 * name and object. The JSON is read back with Qt's parser, so escaping is tested by what a reader
 * gets and not by the exact text. A final test compares the plain-string constants with the Qt
 * ones from the shared contract, so a change to one side alone fails here.
 */
#include "finder/core/CommandJson.h"
#include "finder/core/FinderContract.h"

#include "interfaces/SyncContract.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

namespace {

namespace fc = findercontract;

// The single folder makes "/h/S/..." map to "/Docs/...", while "/h/Sx" shares the prefix but lies
// outside.
const SyncFolderTable kTable(SyncFolderTable::RemoteToLocal{{"/Docs", "/h/S"}});

// The tray application reads the objects with Qt's JSON reader.
QJsonObject parsed(const FinderCommand &command)
{
    // Comparing parsed objects makes key order and spacing irrelevant; text that does not parse
    // fails here and is printed.
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(QByteArray::fromStdString(command.json), &error);
    EXPECT_EQ(error.error, QJsonParseError::NoError) << command.json;
    return doc.object();
}

// The size is passed along because a string_view need not end in a null character.
QString q(std::string_view text) { return QString::fromUtf8(text.data(), qsizetype(text.size())); }

struct JsonCase
{
    const char *name;
    std::vector<FinderCommand> commands;
    // One name serves all commands of a case; how many there should be is given by the number of
    // objects.
    std::string commandName;
    std::vector<QJsonObject> objects;
};

TEST(CommandJsonTest, CommandTable)
{
    // The quote, backslash and newline all need escaping in JSON, so a builder that merely pasted
    // the paths in would fail to parse or return different text.
    const std::vector<std::string> two = {"/h/a \"q\".txt", "/h/b\\c\n"};
    // Move and copy give one command per local path, and stop gives one per item inside a sync
    // folder, so "/h/Sx" yields none. Start uses just the first of its two paths. In the share
    // cases the field "localPath" is expected to carry the remote path: "/h/S/d" appears there as
    // "/Docs/d".
    const JsonCase cases[] = {
        {"move",
         CommandJson::toSpace(fc::kMoveToSpace, two, "/Docs/in"),
         "kQFinderSyncDMoveToSpace",
         {QJsonObject{{"localPath", "/h/a \"q\".txt"}, {"remotePath", "/Docs/in"}},
          QJsonObject{{"localPath", "/h/b\\c\n"}, {"remotePath", "/Docs/in"}}}},
        {"copy",
         CommandJson::toSpace(fc::kCopyToSpace, {"/h/é"}, "/"),
         "kQFinderSyncDCopyToSpace",
         {QJsonObject{{"localPath", QStringLiteral("/h/é")}, {"remotePath", "/"}}}},
        {"no folder chosen", CommandJson::toSpace(fc::kMoveToSpace, two, ""), "", {}},
        {"start",
         {*CommandJson::startSync({"/h/d", "/h/e"}, "/New")},
         "kQFinderSyncRUverStart",
         {QJsonObject{{"localPath", "/h/d"}, {"remotePath", "/New"}}}},
        {"stop skips items outside",
         CommandJson::byRemotePath(fc::kStopSync, {"/h/S", "/h/Sx", "/h/S/a"}, kTable),
         "kQFinderSyncRUverStop",
         {QJsonObject{{"remotePath", "/Docs"}}, QJsonObject{{"remotePath", "/Docs/a"}}}},
        {"exclude",
         CommandJson::byRemotePath(fc::kExcludeSync, {"/h/S/d/"}, kTable),
         "kQFinderSyncDExcludeSyncPath",
         {QJsonObject{{"remotePath", "/Docs/d"}}}},
        {"include",
         CommandJson::byRemotePath(fc::kIncludeSync, {"/h/S/d"}, kTable),
         "kQFinderSyncDIncludeSyncPath",
         {QJsonObject{{"remotePath", "/Docs/d"}}}},
        {"share folder",
         {*CommandJson::shareByEmail("/h/S/d", true, {"a@x.org", "b@y.org"}, kTable)},
         "kQFinderSyncDShareByEmail",
         {QJsonObject{{"localPath", "/Docs/d"}, {"isDir", "folder"}, {"recipients", QJsonArray{"a@x.org", "b@y.org"}}}}},
        {"share file",
         {*CommandJson::shareByEmail("/h/S/f", false, {"a@x.org"}, kTable)},
         "kQFinderSyncDShareByEmail",
         {QJsonObject{{"localPath", "/Docs/f"}, {"isDir", "file"}, {"recipients", QJsonArray{"a@x.org"}}}}},
    };
    for (const JsonCase &c : cases) {
        // ASSERT and not EXPECT, because the loop below indexes both vectors and would run past
        // the shorter one. For the case with no folder chosen this is the whole check, as both are
        // empty.
        ASSERT_EQ(c.commands.size(), c.objects.size()) << c.name;
        for (size_t i = 0; i < c.commands.size(); ++i) {
            EXPECT_EQ(c.commands[i].name, c.commandName) << c.name;
            EXPECT_EQ(parsed(c.commands[i]), c.objects[i]) << c.name << ": " << c.commands[i].json;
        }
    }
}

TEST(CommandJsonTest, RefusesCommandsWithoutAPath)
{
    // Each call lacks one thing: a sync folder around the item, recipients, a local path, and a
    // remote folder.
    EXPECT_FALSE(CommandJson::shareByEmail("/h/Sx/f", false, {"a@x.org"}, kTable));
    EXPECT_FALSE(CommandJson::shareByEmail("/h/S/f", false, {}, kTable));
    EXPECT_FALSE(CommandJson::startSync({}, "/New"));
    EXPECT_FALSE(CommandJson::startSync({"/h/d"}, ""));
}

TEST(CommandJsonTest, PlainNamesEqualTheSharedContract)
{
    // The finder constants are plain string views and the shared ones belong to the Qt side, so
    // q() converts them before they are compared.
    EXPECT_EQ(q(fc::kPathAddedSignal), synccontract::kPathAddedNotification);
    EXPECT_EQ(q(fc::kPathRemovedSignal), synccontract::kPathRemovedNotification);
    EXPECT_EQ(q(fc::kStatusCompleted), qsyncstatus::syncStatusCompleted);
    EXPECT_EQ(q(fc::kStatusTransfer), qsyncstatus::syncStatusTransfer);
    EXPECT_EQ(q(fc::kStatusUploading), qsyncstatus::syncStatusUploading);
}

} // namespace
