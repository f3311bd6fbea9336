#pragma once

#include <QMap>
#include <QString>
#include <QStringList>

#include <optional>

// One recipient of a share by e-mail, and the rules for the text a person
// types: several recipients are separated by commas, semicolons or spaces;
// a recipient is a plain address, "Name <address>" or "address (Name)" (the
// forms the completion offers). Pure.
struct QSFileEmailToken {
    // Address -> display name: the people this user can pick.
    using AddressBook = QMap<QString, QString>;

    QString email;
    std::optional<QString> name;

    // The address a recipient's text names.
    static QString addressOfTokenText(const QString& text);
    // A whole address: local part, "@", a domain with a dot and a top-level
    // name of two letters or more.
    static bool validateEmail(const QString& address);
    // The recipients' texts in what was typed, in order.
    static QStringList splitTokenTexts(const QString& text);
    static QSFileEmailToken fromText(const QString& text, const AddressBook& book);
    // What a typed beginning completes to: names first ("Name <address>",
    // the typed letters kept as typed), then addresses ("address (Name)").
    static QStringList completions(const QString& typed, const AddressBook& book);
};
