#pragma once

#include <QDateTime>
#include <QString>

#include <optional>

// The size and date texts of the browsers' cells.
namespace browserkit::format {

// Binary steps, at most two fraction digits ("1.5 KB"); 0 for a missing size.
QString sizeText(std::optional<qint64> bytes);
// The size column of an item: "application" for a package.
QString itemSizeText(const QString& path, std::optional<qint64> bytes);
// Long date and short time in the user's locale; empty for a missing date.
QString dateText(const std::optional<QDateTime>& date);

} // namespace browserkit::format
