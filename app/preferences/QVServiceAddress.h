#pragma once

#include <QString>

// The address fields of the preferences (the application's API, the sync and
// the backup service): what a typed text is stored as. Only https addresses
// are taken, as at sign-in, since the services send the account's token to
// them: a text without a scheme becomes an https address, an address without
// a port gets 443, and an empty field stands for the default address.
class QVServiceAddress {
public:
    struct Result {
        QString address; // "https://host:port[/path]" when accepted
        QString problem; // a sentence for the user when refused
        bool accepted() const { return problem.isEmpty(); }
    };

    // The address the settings hold for `text`; `fieldName` names the field in the refusal.
    static Result normalise(const QString& text, const QString& defaultAddress, const QString& fieldName);
};
