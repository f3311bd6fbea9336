#pragma once

#include <QString>
#include <QStringList>

// Quoting of a program and its arguments for the command lines of unit files
// ("ExecStart=") and desktop entries ("Exec="), so that a path with blanks,
// quotes, "%" or "$" reaches the program unchanged.
namespace desktopentrytext {

// For systemd's ExecStart=: each word in double quotes, with "\" and '"'
// escaped, "%" doubled (specifiers) and "$" doubled (variables).
QString unitCommandLine(const QStringList& words);
// For a desktop entry's Exec=: words with reserved characters in double
// quotes (with '"', "`", "$" and "\" escaped), "%" doubled, and then the
// string escaping of the key's value ("\" doubled).
QString desktopCommandLine(const QStringList& words);

} // namespace desktopentrytext
