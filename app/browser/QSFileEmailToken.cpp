/*
 * Turns typed recipient text into addresses and offers completions from an address book. Text is
 * first split into one piece per recipient, each piece is reduced to its address, and the address
 * can then be validated or looked up. The functions keep no state between calls apart from
 * compiled patterns.
 */
#include "app/browser/QSFileEmailToken.h"

#include <QRegularExpression>

namespace {
const QString kNameOpening = QStringLiteral(" <");
const QString kAddressOpening = QStringLiteral(" (");
} // namespace

QString QSFileEmailToken::addressOfTokenText(const QString& text)
{
    const QString trimmed = text.trimmed();
    if (const qsizetype angle = trimmed.indexOf(kNameOpening); angle >= 0 && trimmed.endsWith(u'>'))
        return trimmed.mid(angle + kNameOpening.size()).chopped(1).trimmed();
    if (const qsizetype bracket = trimmed.indexOf(kAddressOpening); bracket >= 0 && trimmed.endsWith(u')'))
        return trimmed.left(bracket).trimmed();
    return trimmed;
}

bool QSFileEmailToken::validateEmail(const QString& address)
{
    // Anchored, so an address with extra text around it does not match; static, so the pattern is
    // built once.
    static const QRegularExpression pattern(
        QRegularExpression::anchoredPattern(QStringLiteral("[A-Z0-9a-z._%+-]+@[A-Za-z0-9-]+(\\.[A-Za-z0-9-]+)*\\.[A-Za-z]{2,}")));
    return pattern.match(address).hasMatch();
}

QStringList QSFileEmailToken::splitTokenTexts(const QString& text)
{
    static const QRegularExpression listSeparator(QStringLiteral("[,;]"));
    static const QRegularExpression blanks(QStringLiteral("\\s+"));
    QStringList tokens;
    for (const QString& piece : text.split(listSeparator, Qt::SkipEmptyParts)) {
        const QString trimmed = piece.trimmed();
        // "Name <address>" and "address (Name)" keep their blanks; plain addresses part at them.
        if (trimmed.contains(u'<') || trimmed.contains(u'('))
            tokens << trimmed;
        else
            tokens << trimmed.split(blanks, Qt::SkipEmptyParts);
    }
    return tokens;
}

QSFileEmailToken QSFileEmailToken::fromText(const QString& text, const AddressBook& book)
{
    QSFileEmailToken token;
    token.email = addressOfTokenText(text);
    // An unknown address leaves the name unset, while a known one without a name gets an empty
    // string.
    if (book.contains(token.email))
        token.name = book.value(token.email);
    return token;
}

QStringList QSFileEmailToken::completions(const QString& typed, const AddressBook& book)
{
    QStringList byName;
    QStringList byAddress;
    if (typed.isEmpty())
        return {};
    for (auto entry = book.cbegin(); entry != book.cend(); ++entry) {
        const QString& address = entry.key();
        const QString& name = entry.value();
        // An entry matched by name is not offered again by address. Typing "an" for Anna gives
        // "anna <...>", keeping the typed case.
        if (!name.isEmpty() && name.startsWith(typed, Qt::CaseInsensitive))
            byName << typed + name.mid(typed.size()) + QStringLiteral(" <%1>").arg(address);
        else if (address.startsWith(typed, Qt::CaseInsensitive))
            byAddress << typed + address.mid(typed.size()) +
                             (name.isEmpty() ? QString() : QStringLiteral(" (%1)").arg(name));
    }
    return byName + byAddress;
}
