#pragma once

#include <QString>

// Shared by the temporary-name functions: where a name template may be used.
namespace util::temp {

// The template itself, or — when its folder is the shared temporary folder
// ("/tmp" or the system's) — the same name in this user's private temporary
// folder. Empty when the private folder cannot be had.
QString privateTemplatePath(const QString& templatePath);

} // namespace util::temp
