/*
 * Builds an error value from its parts and renders it as one line, leaving out the colon without a
 * message.
 */
#include "platform/error/Error.h"

#include <utility>

namespace platform {

Error::Error(QString errorDomain, int errorCode, QString text)
    : domain(std::move(errorDomain)), code(errorCode), message(std::move(text))
{
}

QString Error::description() const
{
    QString text = QStringLiteral("%1 %2").arg(domain).arg(code);
    if (!message.isEmpty())
        text += QStringLiteral(": ") + message;
    return text;
}

} // namespace platform
