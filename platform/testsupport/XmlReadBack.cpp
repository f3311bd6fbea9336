/*
 * Parses the whole file token by token and reports what stops the reader, if anything does.
 */
#include "platform/testsupport/XmlReadBack.h"

#include <QFile>
#include <QXmlStreamReader>

namespace platform::testing {

QString xmlProblemOf(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QStringLiteral("cannot open %1: %2").arg(path, file.errorString());
    QXmlStreamReader reader(&file);
    // atEnd() also turns true on an error, so malformed input ends the loop.
    while (!reader.atEnd())
        reader.readNext();
    if (!reader.hasError())
        return {};
    return QStringLiteral("line %1: %2").arg(reader.lineNumber()).arg(reader.errorString());
}

} // namespace platform::testing
