#pragma once

#include "finder/core/SyncFolderTable.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

enum class MenuCommand { ShareByEmail, StopSync, ExcludeSync, MoveToSpace, CopyToSpace, StartSync };

// The item's title as the menu shows it.
std::string_view menuTitle(MenuCommand command);
// A stable name of the item, for the file managers' menu item names.
std::string_view menuKey(MenuCommand command);
// Share, move, copy and start need a window of the tray application (the
// share window or the remote-folder chooser) before they can be sent.
bool menuNeedsWindow(MenuCommand command);
// The tray application's method for a command sent by remote path (stop,
// exclude); empty for the others.
std::string_view remotePathMethod(MenuCommand command);

// A command that needs a window, as the tray application's window object
// takes it: the method and the local paths it gets (share and start act on
// the first selected item, move and copy on all of them).
struct WindowRequest
{
    std::string_view method;
    std::vector<std::string> localPaths;
};
// Nothing for a command without a window or an empty selection.
std::optional<WindowRequest> windowRequest(MenuCommand command, const std::vector<std::string> &localPaths);

class MenuRules
{
public:
    struct SelectedItem
    {
        std::string path;
        bool exists = false;
        bool isDir = false;
    };

    // The commands offered for a selection, in menu order: all items in
    // sync -> share (one item) and stop (all roots) or exclude (one folder);
    // none in sync -> move, copy and, for one folder, start; a mixed
    // selection, an empty one or a first item that is gone -> nothing.
    static std::vector<MenuCommand> commandsFor(const std::vector<SelectedItem> &selection,
                                                const SyncFolderTable &table);
};
