/*
 * Quotes each word on its own with the helper for the target format, then joins the results with
 * single blanks. Nothing is kept between calls, and an empty list gives an empty string.
 */
#include "app/coordinator/DesktopEntryText.h"

namespace desktopentrytext {

namespace {

const QString kReservedInDesktopExec = QStringLiteral(" \t\n\"'\\><~|&;$*?#()`");

QString quotedUnitWord(QString word)
{
    // Backslashes go first; otherwise the one added before a quote would be doubled too.
    word.replace(u'\\', QStringLiteral("\\\\")).replace(u'"', QStringLiteral("\\\""));
    word.replace(u'%', QStringLiteral("%%")).replace(u'$', QStringLiteral("$$"));
    return u'"' + word + u'"';
}

QString desktopWord(const QString& word)
{
    QString text = word;
    text.replace(u'%', QStringLiteral("%%"));
    // An empty word needs quotes as well, or it would vanish from the line.
    bool reserved = text.isEmpty();
    for (QChar c : text)
        reserved = reserved || kReservedInDesktopExec.contains(c);
    if (!reserved)
        return text;
    QString quoted;
    for (QChar c : text) {
        if (c == u'"' || c == u'`' || c == u'$' || c == u'\\')
            quoted += u'\\';
        quoted += c;
    }
    return u'"' + quoted + u'"';
}

} // namespace

QString unitCommandLine(const QStringList& words)
{
    QStringList quoted;
    for (const QString& word : words)
        quoted << quotedUnitWord(word);
    return quoted.join(u' ');
}

QString desktopCommandLine(const QStringList& words)
{
    QStringList quoted;
    for (const QString& word : words)
        quoted << desktopWord(word);
    // Doubling comes last so that it also covers the quoting's own backslashes: a$b becomes
    // "a\$b", then "a\\$b".
    return quoted.join(u' ').replace(u'\\', QStringLiteral("\\\\"));
}

} // namespace desktopentrytext
