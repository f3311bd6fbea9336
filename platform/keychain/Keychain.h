#pragma once

#include "platform/error/Error.h"

#include <QString>

#include <chrono>

namespace platform {

// Generic passwords in the user's secret store (the Secret Service, or
// KWallet, through QtKeychain), found by service and account. Each call waits
// for the store at most the time limit: a store that is locked and asks the
// user, or that does not answer, gives an error instead of a hang. Nothing is
// ever kept in a plain file: with no store available every call fails.
// In the Secret Service an item's label names its service and account
// (SecretServiceLabel), so that a keyring viewer tells accounts apart.
//
// Callable from any thread once a QCoreApplication exists; the store's work
// runs on the main thread (a call from it runs the event loop meanwhile, a
// call from another thread waits). Passwords are never logged.
//
// create/updatePassword/updateAccount check and then write: two processes
// changing the same item at the same moment are not kept apart.
class Keychain {
public:
    static constexpr char kErrorDomain[] = "platform.keychain";
    enum ErrorCode {
        NotFound = 1,      // no item for this service and account
        Duplicate,         // an item for this service and account exists already
        TimedOut,          // the store did not answer in time
        Unavailable,       // no secret store on this desktop
        AccessDenied,      // the store (or its user) refused
        Failed,            // any other failure of the store
    };
    static constexpr std::chrono::milliseconds kDefaultTimeout{10000};

    explicit Keychain(std::chrono::milliseconds timeout = kDefaultTimeout);

    Error readPassword(const QString& service, const QString& account, QString* password) const;
    // False also when the store cannot be asked; *error tells which.
    bool exists(const QString& service, const QString& account, Error* error = nullptr) const;
    // Adds an item; fails with Duplicate when one exists.
    Error create(const QString& service, const QString& account, const QString& password) const;
    // Replaces the password of an existing item; fails with NotFound otherwise.
    Error updatePassword(const QString& service, const QString& account, const QString& password) const;
    // Moves an item to another account, keeping its password; fails with
    // NotFound when there is none and Duplicate when the new account has one.
    Error updateAccount(const QString& service, const QString& account, const QString& newAccount) const;
    // Removes an item; fails with NotFound when there is none.
    Error remove(const QString& service, const QString& account) const;

private:
    // Null when the item exists, NotFound when it does not, else why unknown.
    Error requireItem(const QString& service, const QString& account) const;
    Error write(const QString& service, const QString& account, const QString& password) const;

    std::chrono::milliseconds m_timeout;
};

} // namespace platform
