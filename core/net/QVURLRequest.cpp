#include "core/net/QVURLRequest.h"

QByteArray headerValue(const QVHeaderFields& fields, const QByteArray& name)
{
    for (const auto& [key, value] : fields) {
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    }
    return {};
}

QByteArray QVURLRequest::header(const QByteArray& name) const
{
    return headerValue(headers, name);
}

void QVURLRequest::setHeader(const QByteArray& name, const QByteArray& value)
{
    for (auto& entry : headers) {
        if (entry.first.compare(name, Qt::CaseInsensitive) == 0) {
            entry.second = value;
            return;
        }
    }
    headers.append({name, value});
}
