/*
 * Divides a byte count by 1000 or 1024 until its whole part is below one step, then writes the
 * result in the stored locale with its unit. The settings are read on each call, so a change shows
 * in the next text.
 */
#include "core/util/QVNeoFileSizeFormatter.h"

#include <array>
#include <cmath>

namespace {

constexpr double kDecimalStep = 1000.0;
constexpr double kBinaryStep = 1024.0;
// Index = how many steps were taken; bytes have no letter of their own.
constexpr std::array<const char*, 9> kUnitLetters = {"", "K", "M", "G", "T", "P", "E", "Z", "Y"};
constexpr int kHighestExponent = int(kUnitLetters.size()) - 1;

} // namespace

QVNeoFileSizeFormatter::QVNeoFileSizeFormatter() { setLocale(QLocale()); }

void QVNeoFileSizeFormatter::setLocale(const QLocale& locale)
{
    m_locale = locale;
    // The assignment brings the new locale's own options, so this follows it each time: 1023 bytes
    // reads "1023", without a separator.
    m_locale.setNumberOptions(QLocale::OmitGroupSeparator);
}

QString QVNeoFileSizeFormatter::stringFromNumber(double bytes) const
{
    const double base = m_useBaseTenUnits ? kDecimalStep : kBinaryStep;
    double value = bytes;
    int exponent = 0;
    // Whole units decide the step, so 999.9 stays in bytes with decimal steps.
    while (std::isfinite(value) && std::trunc(value) >= base && exponent < kHighestExponent) {
        value /= base;
        ++exponent;
    }
    return numberText(value) + u' ' + QLatin1String(kUnitLetters[exponent]) + u'B';
}

QString QVNeoFileSizeFormatter::numberText(double value) const
{
    if (!std::isfinite(value))
        return {};
    QString text = m_locale.toString(value, 'f', m_maximumFractionDigits);
    const QString point = m_locale.decimalPoint();
    // The digit check keeps whole numbers intact: trimming zeros from "100" would leave "1".
    if (m_maximumFractionDigits > 0 && text.contains(point)) {
        while (text.endsWith(m_locale.zeroDigit()))
            text.chop(1);
        if (text.endsWith(point))
            text.chop(point.size());
    }
    // Rounding can leave a sign on nothing: -0.3 without fraction digits becomes "-0", shown as
    // "0".
    const QString negativeZero = m_locale.negativeSign() + m_locale.zeroDigit();
    return text == negativeZero ? QString(m_locale.zeroDigit()) : text;
}
