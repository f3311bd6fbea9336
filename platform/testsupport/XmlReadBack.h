#pragma once

#include <QString>

namespace platform::testing {

// What an XML reader other than the one that wrote the file (Qt's stream
// reader, not libplist) says of it: empty when the whole file is well-formed
// XML, else the reader's complaint with its line. A missing file is a
// complaint too.
QString xmlProblemOf(const QString& path);

} // namespace platform::testing
