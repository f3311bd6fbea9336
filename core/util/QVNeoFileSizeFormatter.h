#pragma once

#include <QLocale>
#include <QString>

// Turns a byte count into the short size text the applications show
// ("1.5 KB", "42.08 GB", "1023 B"). One formatter serves the tray and the
// restore application alike; each user makes its own instance and picks decimal (1000) or
// binary (1024) steps and the number of fraction digits.
//
// Fraction digits are trimmed of trailing zeros ("1 KB", never "1.00 KB"), as
// a number formatter with a maximum number of fraction digits does. Bytes get
// no unit letter: "1023 B". A value that is not finite has no number text.
class QVNeoFileSizeFormatter {
public:
    QVNeoFileSizeFormatter();

    bool useBaseTenUnits() const { return m_useBaseTenUnits; }
    void setUseBaseTenUnits(bool useBaseTenUnits) { m_useBaseTenUnits = useBaseTenUnits; }

    int maximumFractionDigits() const { return m_maximumFractionDigits; }
    void setMaximumFractionDigits(int digits) { m_maximumFractionDigits = digits < 0 ? 0 : digits; }

    // The locale of the number's digits and decimal separator (the user's by default).
    void setLocale(const QLocale& locale);

    QString stringFromNumber(double bytes) const;

private:
    QString numberText(double value) const;

    bool m_useBaseTenUnits = false;
    int m_maximumFractionDigits = 0;
    QLocale m_locale;
};
