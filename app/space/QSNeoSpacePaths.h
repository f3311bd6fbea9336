#pragma once

#include <QString>
#include <QStringList>

#include <optional>

// The path rules of the file space on this computer, as pure functions.
// Remote paths are absolute paths of the file space ("/" its root, "/Trash"
// its trash); those that come from the service or the server are outside
// input and are confined before they name anything on disk.
namespace qsneospacepaths {

inline const QString kTrash = QStringLiteral("/Trash");
// Shown as one item in the browser, so an operation inside one is shown on it.
inline const QStringList kPackageExtensions{QStringLiteral(".app"), QStringLiteral(".lpdf"), QStringLiteral(".rtfd"),
                                            QStringLiteral(".oo3"), QStringLiteral(".aplibrary"),
                                            QStringLiteral("Photo Booth Library"), QStringLiteral(".pages"),
                                            QStringLiteral(".numbers"), QStringLiteral(".keynote")};

// `base` joined with the remote path: only for a plain absolute path (no
// empty, ".", ".." or NUL component), and only when no existing link on the
// way leads out of `base`. Nothing otherwise.
std::optional<QString> confinedPath(const QString& base, const QString& remotePath);

// "/Trash" itself or anything in it, by whole components ("/Trashcan" is not).
bool isTrashOrInTrash(const QString& remotePath);
// The remote path's parent ("/" for a top-level item and for "/").
QString parentOf(const QString& remotePath);
// The last component.
QString nameOf(const QString& path);
// `folder` joined with one component.
QString joined(const QString& folder, const QString& name);

// The package that holds the path: the path up to the first component, from
// the top, that ends in a package extension (or is named after one); nothing
// when none does. Whole components only: "/Music/My.apple/x" is no package.
std::optional<QString> packageRootOfPath(const QString& path);

// Why a typed name cannot be used, as the texts the user reads.
struct RefusedName {
    QString message;
    QString informativeText;
};
// A name the user typed for an item of a folder holding `siblings` (the
// item's own current name, `ownName`, does not count): refused when the
// server cannot store it ("/" or NUL in it, empty, "." or "..") or when
// another item has it.
std::optional<RefusedName> checkTypedName(const QString& name, const QStringList& siblings,
                                          const QString& ownName = QString());

} // namespace qsneospacepaths
