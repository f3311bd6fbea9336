#include "platform/keychain/Keychain.h"

#include "platform/keychain/KeychainJob.h"
#include "platform/keychain/SecretServiceLabel.h"
#include "platform/log/Log.h"

namespace platform {

namespace {

Error keychainError(Keychain::ErrorCode code, const QString& text)
{
    return Error(QString::fromLatin1(Keychain::kErrorDomain), code, text);
}

bool isNotFound(const Error& error)
{
    return error.domain == QLatin1String(Keychain::kErrorDomain) && error.code == Keychain::NotFound;
}

// The item's account is a user name, not a secret, but it is kept out of the
// log all the same: the service and the failure are enough to act on.
Error logged(const char* what, const QString& service, const Error& error)
{
    if (!error.isNull() && !isNotFound(error))
        QV_LOG("keychain %s for %s failed: %s", what, qPrintable(service), qPrintable(error.description()));
    return error;
}

} // namespace

Keychain::Keychain(std::chrono::milliseconds timeout) : m_timeout(timeout) {}

Error Keychain::readPassword(const QString& service, const QString& account, QString* password) const
{
    KeychainJob job(KeychainJob::Kind::Read, service, account);
    const Error error = logged("read", service, job.run(m_timeout));
    if (error.isNull())
        *password = job.password();
    return error;
}

bool Keychain::exists(const QString& service, const QString& account, Error* error) const
{
    QString ignored;
    Error readError = readPassword(service, account, &ignored);
    const bool found = readError.isNull();
    if (isNotFound(readError))
        readError = Error();
    if (error)
        *error = readError;
    return found;
}

Error Keychain::requireItem(const QString& service, const QString& account) const
{
    Error error;
    if (exists(service, account, &error))
        return {};
    return error.isNull() ? keychainError(NotFound, QStringLiteral("No such item")) : error;
}

Error Keychain::write(const QString& service, const QString& account, const QString& password) const
{
    const Error error =
        logged("write", service, KeychainJob(KeychainJob::Kind::Write, service, account, password).run(m_timeout));
    // So that a keyring viewer tells one account's item from another's.
    if (error.isNull())
        SecretServiceLabel::apply(service, account, m_timeout);
    return error;
}

Error Keychain::create(const QString& service, const QString& account, const QString& password) const
{
    Error error;
    if (exists(service, account, &error))
        return keychainError(Duplicate, QStringLiteral("The item exists already"));
    return error.isNull() ? write(service, account, password) : error;
}

Error Keychain::updatePassword(const QString& service, const QString& account, const QString& password) const
{
    if (Error error = requireItem(service, account))
        return error;
    return write(service, account, password);
}

Error Keychain::updateAccount(const QString& service, const QString& account, const QString& newAccount) const
{
    QString password;
    if (Error error = readPassword(service, account, &password))
        return error;
    if (newAccount == account)
        return {};
    if (Error error = create(service, newAccount, password))
        return error;
    // Both items exist now; take the new one back if the old cannot go, so
    // that the rename either happens whole or not at all.
    const Error error = remove(service, account);
    if (!error.isNull())
        remove(service, newAccount);
    return error;
}

Error Keychain::remove(const QString& service, const QString& account) const
{
    // Some stores report deleting a missing item as a success.
    if (Error error = requireItem(service, account))
        return error;
    return logged("delete", service, KeychainJob(KeychainJob::Kind::Delete, service, account).run(m_timeout));
}

} // namespace platform
