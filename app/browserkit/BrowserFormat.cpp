/*
 * Formats sizes and dates for display. A missing size reads as zero and a missing date as an empty
 * text, so callers can pass optional values straight through.
 */
#include "app/browserkit/BrowserFormat.h"

#include "app/browserkit/BrowserPaths.h"
#include "core/util/QVNeoFileSizeFormatter.h"

#include <QLocale>

namespace browserkit::format {

namespace {
constexpr int kSizeFractionDigits = 2;
const QString kApplicationSizeText = QStringLiteral("application");
} // namespace

QString sizeText(std::optional<qint64> bytes)
{
    QVNeoFileSizeFormatter formatter;
    formatter.setMaximumFractionDigits(kSizeFractionDigits);
    return formatter.stringFromNumber(double(bytes.value_or(0)));
}

QString itemSizeText(const QString& path, std::optional<qint64> bytes)
{
    // Decided by the name alone, since no item kind is passed in; the given byte count is then
    // ignored.
    if (paths::isPackageName(paths::nameOf(path)))
        return kApplicationSizeText;
    return sizeText(bytes);
}

QString dateText(const std::optional<QDateTime>& date)
{
    if (!date)
        return {};
    // A default-constructed QLocale follows the application's default locale.
    const QLocale locale;
    return locale.toString(date->date(), QLocale::LongFormat) + u' ' + locale.toString(date->time(), QLocale::ShortFormat);
}

} // namespace browserkit::format
