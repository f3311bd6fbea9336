#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <string_view>

// The one "at or below" rule for paths: `path` is `folder` or lies below it,
// whole components compared, so /a/b holds /a/b/c but never /a/bc. A trailing
// "/" on the folder is ignored, and the root "/" holds every absolute path.
// Characters compare exactly (case and all); nothing is a wildcard. An empty
// folder holds only the empty path.
namespace platform::paths {

bool isAtOrBelow(QStringView path, QStringView folder);
bool isAtOrBelow(std::string_view path, std::string_view folder);
// Below `folder` and not `folder` itself (trailing "/" ignored on both).
bool isStrictlyBelow(QStringView path, QStringView folder);

// Whether a path that came from outside (a server, a file attribute that
// anyone who can write the file may set) names its place plainly: absolute,
// with no empty, ".", "..", "~" or NUL-holding component, so that no
// standardisation can take it elsewhere. "/" itself is plain.
bool isPlainAbsolutePath(QStringView path);

// Whether a path holds a character no person types into a folder name and no
// text file can carry: a control character (U+0000 to U+001F, U+007F to
// U+009F, tab and line feed included), U+FFFE, U+FFFF or half of a surrogate
// pair. Such a path cannot be stored in the settings; it is refused wherever
// a path enters a backup set.
bool hasUnsafeCharacter(QStringView path);

// `path` for a message or a log line: each unsafe character shown as \xNN
// (below U+0080) or \uNNNN, never sent raw to a terminal or a window.
QString printablePath(QStringView path);

// A path that may name a backup set or an exclusion: plain and absolute
// (isPlainAbsolutePath) and free of unsafe characters.
bool isCleanAbsolutePath(QStringView path);

// The same rule as an SQL condition on a text column, with the folder bound
// as three parameters numbered from `firstParameter`:
//   (column = ?N OR (column >= ?N+1 AND column < ?N+2))
// The range compares bytes, which for UTF-8 text is the order of the paths'
// characters, so an index on the column answers it and no path character can
// act as a pattern (LIKE would treat "%" and "_" as wildcards).
QByteArray sqlAtOrBelow(const char* column, int firstParameter);
// The values for those parameters, in order.
QStringList sqlAtOrBelowValues(const QString& folder);

} // namespace platform::paths
