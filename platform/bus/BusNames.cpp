/*
 * Splits a service's bus name at its dots, makes each part legal and joins the parts again with
 * the separator the wanted name needs, so the derived names stay in step.
 */
#include "platform/bus/BusNames.h"

#include <QStringList>

namespace platform::busnames {

namespace {

// Interface and path elements allow [A-Za-z0-9_] only and must not start
// with a digit; anything else becomes "_".
QString legalElement(const QString& element)
{
    QString result;
    result.reserve(element.size() + 1);
    for (const QChar c : element) {
        const bool legal = (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z')
            || (c >= u'0' && c <= u'9') || c == u'_';
        result += legal ? c : QChar(u'_');
    }
    // Checked after the replacement, which keeps digits, so a leading one is still there to be
    // found: "7zip" becomes "_7zip".
    if (result.isEmpty() || result.front().isDigit())
        result.prepend(u'_');
    return result;
}

QStringList legalElements(const QString& serviceName)
{
    // Empty parts are dropped, so "a..b" gives the same names as "a.b".
    QStringList elements = serviceName.split(u'.', Qt::SkipEmptyParts);
    for (QString& element : elements)
        element = legalElement(element);
    return elements;
}

} // namespace

QString interfaceName(const QString& serviceName)
{
    return legalElements(serviceName).join(u'.');
}

QString objectPath(const QString& serviceName)
{
    return QStringLiteral("/") + legalElements(serviceName).join(u'/');
}

QString errorName(const QString& serviceName)
{
    return interfaceName(serviceName) + QStringLiteral(".Error");
}

} // namespace platform::busnames
