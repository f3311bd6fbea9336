/*
 * Decides which commands a selection gets and how each one is sent on. commandsFor() sorts the
 * selection by its membership in the SyncFolderTable and lists the commands in menu order. A
 * chosen command then goes one of two ways: windowRequest() pairs it with a window method and
 * local paths, while remotePathMethod() names the method for stop and exclude. menuNeedsWindow()
 * tells the two ways apart and has to agree with both. Nothing here keeps state, so a result
 * depends on the arguments alone.
 */
#include "finder/core/MenuRules.h"

#include "finder/core/FinderContract.h"

std::string_view menuTitle(MenuCommand command)
{
    // There is no default label, so a compiler can warn when a new enumerator is left out; a value
    // outside the cases falls through to the empty view below.
    switch (command) {
    case MenuCommand::ShareByEmail:
        return "Share by email";
    case MenuCommand::StopSync:
        return "Stop sync";
    case MenuCommand::ExcludeSync:
        return "Exclude from sync";
    case MenuCommand::MoveToSpace:
        return "Move to Space";
    case MenuCommand::CopyToSpace:
        return "Copy to Space";
    case MenuCommand::StartSync:
        return "Start sync";
    }
    return {};
}

std::string_view menuKey(MenuCommand command)
{
    switch (command) {
    case MenuCommand::ShareByEmail:
        return "QSFP-Share-By-Email";
    case MenuCommand::StopSync:
        return "QSFP-Stop-Sync";
    case MenuCommand::ExcludeSync:
        return "QSFP-Exclude-Sync";
    case MenuCommand::MoveToSpace:
        return "QSFP-MoveToSpace";
    case MenuCommand::CopyToSpace:
        return "QSFP-CopyToSpace";
    case MenuCommand::StartSync:
        return "QSFP-Start-Sync";
    }
    return {};
}

bool menuNeedsWindow(MenuCommand command)
{
    // Written as exclusions, so a newly added command counts as needing a window until it is named
    // here.
    return command != MenuCommand::StopSync && command != MenuCommand::ExcludeSync;
}

std::string_view remotePathMethod(MenuCommand command)
{
    if (command == MenuCommand::StopSync)
        return findercontract::kStopSync;
    if (command == MenuCommand::ExcludeSync)
        return findercontract::kExcludeSync;
    return {};
}

std::optional<WindowRequest> windowRequest(MenuCommand command, const std::vector<std::string> &localPaths)
{
    if (localPaths.empty())
        return std::nullopt;
    // Taking begin() + 1 is valid only because the empty list was turned away above.
    const std::vector<std::string> first(localPaths.begin(), localPaths.begin() + 1);
    switch (command) {
    case MenuCommand::ShareByEmail:
        return WindowRequest{findercontract::kShareByEmailWindow, first};
    case MenuCommand::StartSync:
        return WindowRequest{findercontract::kStartSyncWindow, first};
    case MenuCommand::MoveToSpace:
        return WindowRequest{findercontract::kMoveToSpaceWindow, localPaths};
    case MenuCommand::CopyToSpace:
        return WindowRequest{findercontract::kCopyToSpaceWindow, localPaths};
    case MenuCommand::StopSync:
    case MenuCommand::ExcludeSync:
        break;
    }
    return std::nullopt;
}

std::vector<MenuCommand> MenuRules::commandsFor(const std::vector<SelectedItem> &selection,
                                                const SyncFolderTable &table)
{
    // Only the first item's existence decides; later items that are gone still take part in the
    // membership checks below. The empty check must come first, as front() needs an element.
    if (selection.empty() || !selection.front().exists)
        return {};
    // All three flags start true and each item can only clear them. One item inside and one
    // outside clear both allIn and noneIn, so no branch below runs and the list stays empty.
    bool allIn = true;
    bool noneIn = true;
    bool allBase = true;
    for (const SelectedItem &item : selection) {
        const SyncFolderTable::Membership membership = table.membership(item.path);
        allIn = allIn && membership.inSync;
        noneIn = noneIn && !membership.inSync;
        allBase = allBase && membership.inSync && membership.isBase;
    }
    const bool single = selection.size() == 1;
    const bool firstIsDir = selection.front().isDir;
    std::vector<MenuCommand> commands;
    if (allIn && single) {
        commands.push_back(MenuCommand::ShareByEmail);
        // With "/h/S" as a sync folder, selecting "/h/S" offers share and stop, the folder
        // "/h/S/d" offers share and exclude, and a plain file in it offers share alone.
        if (allBase)
            commands.push_back(MenuCommand::StopSync);
        else if (firstIsDir)
            commands.push_back(MenuCommand::ExcludeSync);
    } else if (allIn) {
        // Several items in sync get a command only when each is a sync folder itself; one ordinary
        // item among them leaves the list empty.
        if (allBase)
            commands.push_back(MenuCommand::StopSync);
    } else if (noneIn) {
        commands.push_back(MenuCommand::MoveToSpace);
        commands.push_back(MenuCommand::CopyToSpace);
        if (single && firstIsDir)
            commands.push_back(MenuCommand::StartSync);
    }
    return commands;
}
