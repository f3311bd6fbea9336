/*
 * Pins down which commands a selection gets, which commands ask for a window and how each one is
 * titled. The selection cases share one constant table of sync folders, so an expected list
 * follows from where the paths lie in it and from the flags of each item. The window and title
 * tests need no table, because those functions work from the command and, for windows, the
 * selected paths.
 */
#include "finder/core/MenuRules.h"

#include <gtest/gtest.h>

namespace {

using M = MenuCommand;
using Item = MenuRules::SelectedItem;

// Entries map a remote path to a local one. /h/S/p lies inside /h/S, and /h/ab is a textual prefix
// of /h/abc without containing it, so the cases can tell nesting from mere likeness.
const SyncFolderTable kTable(SyncFolderTable::RemoteToLocal{{"/Docs", "/h/S"}, {"/Pics", "/h/S/p"}, {"/W", "/h/ab"}});

// The flags after the path say that the item exists and whether it is a directory.
Item file(std::string path) { return {std::move(path), true, false}; }
Item folder(std::string path) { return {std::move(path), true, true}; }

struct MenuCase
{
    const char *name;
    std::vector<Item> selection;
    std::vector<MenuCommand> commands;
};

TEST(MenuRulesTest, CommandsForSelections)
{
    // Lists are compared in order, so a reordered menu fails too. /h/S with /h/ab gets StopSync,
    // but /h/S with /h/ab/d mixes a root and an inner folder and gets nothing.
    const MenuCase cases[] = {
        {"empty selection", {}, {}},
        {"first item gone", {{"/h/S/x", false, false}, file("/h/S/y")}, {}},
        {"one file inside", {file("/h/S/a.txt")}, {M::ShareByEmail}},
        {"a sync root", {folder("/h/S")}, {M::ShareByEmail, M::StopSync}},
        {"a nested sync root", {folder("/h/S/p")}, {M::ShareByEmail, M::StopSync}},
        {"a folder inside", {folder("/h/S/d")}, {M::ShareByEmail, M::ExcludeSync}},
        {"two roots", {folder("/h/S"), folder("/h/ab")}, {M::StopSync}},
        {"root and inner folder", {folder("/h/S"), folder("/h/ab/d")}, {}},
        {"synced and unsynced", {file("/h/S/a"), file("/h/o")}, {}},
        {"files outside", {file("/h/o"), file("/h/abc")}, {M::MoveToSpace, M::CopyToSpace}},
        {"one folder outside", {folder("/h/abc")}, {M::MoveToSpace, M::CopyToSpace, M::StartSync}},
        {"two folders outside", {folder("/h/x"), folder("/h/y")}, {M::MoveToSpace, M::CopyToSpace}},
        {"the root of the disk", {folder("/")}, {M::MoveToSpace, M::CopyToSpace, M::StartSync}},
    };
    for (const MenuCase &c : cases)
        EXPECT_EQ(MenuRules::commandsFor(c.selection, kTable), c.commands) << c.name;
}

TEST(MenuRulesTest, NoSyncFoldersOffersOnlyTheSpaceCommands)
{
    EXPECT_EQ(MenuRules::commandsFor({file("/h/S/a")}, SyncFolderTable()),
              (std::vector<MenuCommand>{M::MoveToSpace, M::CopyToSpace}));
}

TEST(MenuRulesTest, WindowRequestsCarryTheItemsTheirWindowActsOn)
{
    const std::vector<std::string> two = {"/h/a", "/h/b"};
    const std::vector<std::string> first = {"/h/a"};
    struct WindowCase
    {
        MenuCommand command;
        std::string_view method;
        std::vector<std::string> paths;
    };
    const WindowCase cases[] = {
        {M::ShareByEmail, "shareByEmail", first},
        {M::StartSync, "startSync", first},
        {M::MoveToSpace, "moveToSpace", two},
        {M::CopyToSpace, "copyToSpace", two},
    };
    for (const WindowCase &c : cases) {
        const std::optional<WindowRequest> request = windowRequest(c.command, two);
        ASSERT_TRUE(request) << c.method;
        EXPECT_EQ(request->method, c.method);
        EXPECT_EQ(request->localPaths, c.paths) << c.method;
        // An empty path list must give no request, even for a command that has a window.
        EXPECT_FALSE(windowRequest(c.command, {})) << c.method << " without a selection";
    }
    // These commands go out by remote path instead of through a window, so a valid selection
    // yields no request either.
    EXPECT_FALSE(windowRequest(M::StopSync, two));
    EXPECT_FALSE(windowRequest(M::ExcludeSync, two));
}

TEST(MenuRulesTest, Titles)
{
    EXPECT_EQ(menuTitle(M::ShareByEmail), "Share by email");
    EXPECT_EQ(menuTitle(M::StopSync), "Stop sync");
    EXPECT_EQ(menuTitle(M::ExcludeSync), "Exclude from sync");
    EXPECT_EQ(menuTitle(M::MoveToSpace), "Move to Space");
    EXPECT_EQ(menuTitle(M::CopyToSpace), "Copy to Space");
    EXPECT_EQ(menuTitle(M::StartSync), "Start sync");
}

} // namespace
