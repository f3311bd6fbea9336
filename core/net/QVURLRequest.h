#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QUrl>

// The wire form of one request, built once from a QVNetworkRequest by its
// connection operation: URL, method, headers in the order they are sent,
// body and the time-out the next connection starts with. Transports send
// exactly this.
struct QVURLRequest {
    QUrl url;
    QByteArray method;
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body;
    // Whole seconds, as the sliding time-out leaves it for a new connection.
    qint32 timeoutInterval = 0;

    // The value of the first header with that name (case-insensitive), or null.
    QByteArray header(const QByteArray& name) const;
    void setHeader(const QByteArray& name, const QByteArray& value);
};
