#pragma once

#include "devserver/store/FileSpace.h"

#include <QJsonObject>

// Reply values that several calls share.
namespace devserver::fields {

// "version_timestamp" (UTC, "yyyy-MM-ddTHH:mm:ssZ"), "version_path" (what a
// download with "isVersion" takes) and "version_size".
QJsonObject version(const FileSpace& space, const Item& item, const Version& version);
QString text(const std::string& bytes);
void merge(QJsonObject& into, const QJsonObject& from);

} // namespace devserver::fields
