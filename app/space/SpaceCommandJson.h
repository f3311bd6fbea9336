#pragma once

#include <QString>
#include <QStringList>

#include <optional>
#include <variant>

// The file manager's seven file-space commands as they arrive: a JSON text
// read into a checked command, or refused with the reason.
//
// The text must be one JSON object; the members a command needs must be
// there with the right JSON type ("isDir" alone may be left out and then
// means "folder"). Remote paths are absolute and plain (no empty, ".", ".."
// or NUL component). Local paths are absolute, plain, exist, and lie (links
// resolved) in one of the allowed folders: the user's home and mount
// folders. Recipients are a non-empty list of addresses.
namespace spacecommandjson {

enum class Kind { MoveToSpace, CopyToSpace, StartSync, StopSync, ExcludeSync, IncludeSync, ShareByEmail };

struct Command {
    Kind kind = Kind::StopSync;
    QString localPath;
    QString remotePath;
    bool isDirectory = true;
    QStringList recipients;
};

struct Refusal {
    QString reason;
};

// The line the log shows when a command's text cannot be read.
QString parseErrorLine(Kind kind);

std::variant<Command, Refusal> read(Kind kind, const QString& json, const QStringList& allowedLocalFolders);

// Why a local path is refused (not clean and absolute, missing, or outside
// the allowed folders once links are resolved); nothing when it is taken.
std::optional<QString> localPathRefusal(const QString& path, const QStringList& allowedLocalFolders);

// The user's home folder and the folders removable media are mounted under.
QStringList defaultAllowedLocalFolders();

} // namespace spacecommandjson
