/*
 * Builds the JSON text of tray commands by hand, without a JSON library. The public builders check
 * or look up their paths, pass the strings of the JSON through quoted, and join the parts with the
 * small helpers below. Input that lacks a needed path or recipient gives an empty list or no value
 * instead of a half-filled command.
 */
#include "finder/core/CommandJson.h"

#include "finder/core/FinderContract.h"

#include <cstdio>

namespace fc = findercontract;

namespace {

constexpr unsigned char kFirstPrintable = 0x20;

// The value must already be JSON text, such as a quoted string or an array; only the key is quoted
// here.
std::string member(std::string_view key, const std::string &jsonValue)
{
    return CommandJson::quoted(key) + ":" + jsonValue;
}

std::string object(const std::vector<std::string> &members)
{
    std::string text = "{";
    for (size_t i = 0; i < members.size(); ++i)
        text += (i ? "," : "") + members[i];
    return text + "}";
}

std::string array(const std::vector<std::string> &values)
{
    std::string text = "[";
    for (size_t i = 0; i < values.size(); ++i)
        text += (i ? "," : "") + CommandJson::quoted(values[i]);
    return text + "]";
}

FinderCommand localAndRemote(std::string_view name, const std::string &localPath, const std::string &remoteFolder)
{
    return {std::string(name), object({member(fc::kLocalPathMember, CommandJson::quoted(localPath)),
                                       member(fc::kRemotePathMember, CommandJson::quoted(remoteFolder))})};
}

} // namespace

std::string CommandJson::quoted(std::string_view text)
{
    std::string out = "\"";
    for (char c : text) {
        // Where char is signed, UTF-8 bytes from 0x80 up would be negative and wrongly count as
        // control characters below.
        const auto byte = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (byte < kFirstPrintable) {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\u%04x", byte);
            out += escape;
        } else {
            // Other bytes pass unchanged, so the result is UTF-8 only if the input was.
            out += c;
        }
    }
    return out + "\"";
}

std::vector<FinderCommand> CommandJson::toSpace(std::string_view name, const std::vector<std::string> &localPaths,
                                                const std::string &remoteFolder)
{
    std::vector<FinderCommand> commands;
    if (remoteFolder.empty())
        return commands;
    for (const std::string &path : localPaths)
        commands.push_back(localAndRemote(name, path, remoteFolder));
    return commands;
}

std::optional<FinderCommand> CommandJson::startSync(const std::vector<std::string> &localPaths,
                                                    const std::string &remoteFolder)
{
    // front() needs a non-empty list; further selected paths are ignored.
    if (localPaths.empty() || remoteFolder.empty())
        return std::nullopt;
    return localAndRemote(fc::kStartSync, localPaths.front(), remoteFolder);
}

std::vector<FinderCommand> CommandJson::byRemotePath(std::string_view name, const std::vector<std::string> &localPaths,
                                                     const SyncFolderTable &table)
{
    std::vector<FinderCommand> commands;
    for (const std::string &path : localPaths) {
        // The result may be shorter than the selection, so indexes of the two need not line up.
        if (std::optional<std::string> remote = table.remotePathOf(path))
            commands.push_back({std::string(name), object({member(fc::kRemotePathMember, quoted(*remote))})});
    }
    return commands;
}

std::optional<FinderCommand> CommandJson::shareByEmail(const std::string &localPath, bool isDir,
                                                       const std::vector<std::string> &recipients,
                                                       const SyncFolderTable &table)
{
    std::optional<std::string> remote = table.remotePathOf(localPath);
    if (!remote || recipients.empty())
        return std::nullopt;
    // The isDir member carries a word, not a JSON boolean.
    const std::string_view kind = isDir ? fc::kIsDirFolder : fc::kIsDirFile;
    // The localPath member carries the remote path here; the local path serves only for the
    // lookup.
    return FinderCommand{std::string(fc::kShareByEmail),
                         object({member(fc::kLocalPathMember, quoted(*remote)), member(fc::kIsDirMember, quoted(kind)),
                                 member(fc::kRecipientsMember, array(recipients))})};
}
