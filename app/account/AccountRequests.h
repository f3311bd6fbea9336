#pragma once

#include "core/net/QVNetworkRequestManager.h"

#include <QByteArray>
#include <QString>
#include <QVariantMap>

#include <optional>

// The requests of the account calls: POSTs with their own time-out, so
// requests running side by side never change each other's time-out on the
// shared manager.

// The JSON text of a request body.
QByteArray accountJsonBody(const QVariantMap& object);
// A POST of `path` with a JSON object body (none: no body).
QVNetworkRequestPtr accountJsonPost(const QVNetworkRequestManager& manager, const QString& path, double timeout,
                                    const std::optional<QVariantMap>& body);
// A POST of `path` with a form body.
QVNetworkRequestPtr accountFormPost(const QVNetworkRequestManager& manager, const QString& path, double timeout,
                                    const QVariantMap& parameters);
