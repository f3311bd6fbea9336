/*
 * Finds and replaces header fields by name, ignoring case, in a list that keeps them in the order
 * they were first set.
 */
#include "core/net/QVURLRequest.h"

QByteArray QVURLRequest::header(const QByteArray& name) const
{
    for (const auto& [key, value] : headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    }
    return {};
}

void QVURLRequest::setHeader(const QByteArray& name, const QByteArray& value)
{
    for (auto& entry : headers) {
        if (entry.first.compare(name, Qt::CaseInsensitive) == 0) {
            // The name keeps its first spelling.
            entry.second = value;
            return;
        }
    }
    headers.append({name, value});
}
