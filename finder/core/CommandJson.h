#pragma once

#include "finder/core/SyncFolderTable.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// One command for the tray application: its name and the compact JSON text
// of its object (members "localPath", "remotePath", "isDir", "recipients").
struct FinderCommand
{
    std::string name;
    std::string json;
};

class CommandJson
{
public:
    // Move or copy: one command per selected item, all to the chosen remote
    // folder. Nothing when no folder was chosen.
    static std::vector<FinderCommand> toSpace(std::string_view name, const std::vector<std::string> &localPaths,
                                              const std::string &remoteFolder);
    // Start sync of the first selected folder into the chosen remote folder.
    static std::optional<FinderCommand> startSync(const std::vector<std::string> &localPaths,
                                                  const std::string &remoteFolder);
    // Stop, exclude or include: one command per selected item that has a
    // remote path; items outside every sync folder are skipped.
    static std::vector<FinderCommand> byRemotePath(std::string_view name, const std::vector<std::string> &localPaths,
                                                   const SyncFolderTable &table);
    // Share of one item by e-mail; refused (no value) for an item outside
    // every sync folder or without recipients, never sent with an empty path.
    static std::optional<FinderCommand> shareByEmail(const std::string &localPath, bool isDir,
                                                     const std::vector<std::string> &recipients,
                                                     const SyncFolderTable &table);

    // A JSON string literal, quotes included.
    static std::string quoted(std::string_view text);
};
