#pragma once

#include <QByteArray>
#include <QVariantMap>

// A form body: key=value pairs joined by "&", each value turned into text and
// URL-encoded (stringByUrlEncoding), keys as they are; as ASCII bytes, other
// characters replaced by "?". Numbers are written as numbers (5 -> "5"),
// booleans as 1 and 0. An empty map gives no bytes.
//
// Pairs come in the map's order, which for QVariantMap is sorted by key;
// peers must not rely on any order of form fields.
QByteArray POSTData(const QVariantMap& parameters);

// The text a form value is sent as (shared with the request builders).
QString formValueText(const QVariant& value);
