#pragma once

#include <QString>
#include <QStringList>

#include <optional>

// The path rules the browsers share, as pure functions over the absolute
// paths of a snapshot ("/" its root). "Inside" always compares whole
// components (platform::paths::isAtOrBelow): /A/B holds /A/B/c, never /A/Bc.
namespace browserkit::paths {

inline const QString kRoot = QStringLiteral("/");
// The extension of a folder that the browsers show as one item.
inline const QString kPackageExtension = QStringLiteral("app");

// The parent folder ("/" for a top-level item; nothing for "/" and for a
// path without a component).
std::optional<QString> parentOf(const QString& path);
// The last component ("/" for the root, empty for an empty path).
QString nameOf(const QString& path);
// `folder` joined with one component by a single "/".
QString joined(const QString& folder, const QString& name);
// Whether `path` is `folder` or lies below it (whole components).
bool isAtOrBelow(const QString& path, const QString& folder);
// The extension of the last component, without the dot; empty when none
// (a leading dot alone, as in ".profile", makes no extension).
QString extensionOf(const QString& name);
// A folder the browsers show as a file: its name has the package extension.
bool isPackageName(const QString& name);
// A name the desktop hides unless asked: it begins with ".".
bool isHiddenName(const QString& name);
// The part of a name a person usually changes: everything before the
// extension, or the whole name when it has none.
int baseNameLength(const QString& name);
// The components from the root: "/A/B" gives "/", "/A", "/A/B".
QStringList ancestry(const QString& path);

// Why a typed name cannot be given to an item, in the texts the user reads.
struct RefusedName {
    QString message;
    QString informativeText;
};
// The characters the file space refuses in a name.
inline const QString kRefusedCharacters = QStringLiteral("/:*<>|");

// A name typed for an item whose folder holds `siblings` (the item's own
// current name, `ownName`, is not its own rival): refused when another item
// has it (exact comparison), or when it holds a refused character, is "." or
// ".." or holds a control character. An empty name is no refusal: the caller
// puts the old name back silently (see isUnchangedOrEmpty).
std::optional<RefusedName> checkTypedName(const QString& name, const QStringList& siblings, const QString& ownName);
// Whether the typed name asks for nothing: empty or the same as before.
bool isUnchangedOrEmpty(const QString& name, const QString& ownName);

} // namespace browserkit::paths
