#pragma once

#include <QString>

#include <optional>

// Path texts as the panes show them.
// The component after the leading one: "/Users/ann/x" gives "Users",
// "Users/ann" gives "ann"; "/" and single components give none.
std::optional<QString> firstPathComponent(const QString& path);
// The path without that first component: "/Users/ann/x" gives "/ann/x",
// "/a/b/a" gives "/b/a" (only the first one goes), "/a" gives "/"; a path
// without a first component is returned as it is.
QString stringByDeletingFirstPathComponent(const QString& path);
