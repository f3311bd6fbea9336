#pragma once

#include <QString>

#include <chrono>

namespace platform {

// Names the account in the label of a password item that QtKeychain wrote to
// the Secret Service. QtKeychain labels every item of a service with the
// service alone, so a keyring viewer shows two accounts' items alike; the
// label is set afterwards over D-Bus on the item found by QtKeychain's
// attributes. The label only helps people tell items apart: where it cannot
// be set (no Secret Service on the bus, as with KWallet) the item stays as it
// is and nothing fails.
class SecretServiceLabel {
public:
    // "<service> (<account>)".
    static QString labelFor(const QString& service, const QString& account);
    // False (after logging) when the store was there but refused.
    static bool apply(const QString& service, const QString& account, std::chrono::milliseconds timeout);
};

} // namespace platform
