#include "core/util/DictionaryAdditions.h"

#include "core/util/StringAdditions.h"

#include <QLocale>
#include <QStringList>

QString formValueText(const QVariant& value)
{
    // Booleans travel as the numbers 1 and 0, as every other number does.
    if (value.typeId() == QMetaType::Bool)
        return value.toBool() ? QStringLiteral("1") : QStringLiteral("0");
    // Reals as plain decimal text: the service does not read exponents.
    if (value.typeId() == QMetaType::Double || value.typeId() == QMetaType::Float)
        return QString::number(value.toDouble(), 'f', QLocale::FloatingPointShortest);
    return value.toString();
}

QByteArray POSTData(const QVariantMap& parameters)
{
    QStringList pairs;
    for (auto it = parameters.constBegin(); it != parameters.constEnd(); ++it)
        pairs << it.key() + QLatin1Char('=') + stringByUrlEncoding(formValueText(it.value()));
    QByteArray body;
    for (const QChar c : pairs.join(QLatin1Char('&')))
        body.append(c.unicode() < 0x80 ? char(c.unicode()) : '?');
    return body;
}
