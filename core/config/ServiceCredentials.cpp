/*
 * Collects what a service sends to identify itself: the keychain password, the reply to the
 * account request, the client secret and the completed request parameters. The functions keep no
 * state between calls; requestParameters() draws on the functions of its CredentialSource, which
 * decide where each value comes from.
 */
#include "core/config/ServiceCredentials.h"

#include "core/util/SettingsValues.h"

#include "core/net/QVNetworkJSONRequestManager.h"
#include "platform/keychain/Keychain.h"
#include "platform/settings/SettingsDomain.h"

namespace servicecredentials {

namespace {

#ifndef QV_DEFAULT_CLIENT_SECRET
#error "QV_DEFAULT_CLIENT_SECRET must be set by the build"
#endif
// The macro has to expand to a string literal, since QStringLiteral accepts nothing else.
const QString kDefaultClientSecret = QStringLiteral(QV_DEFAULT_CLIENT_SECRET);

const QString kTokenRequestPath = QStringLiteral("api/1/client_account_info");
const QString kFormContentType = QStringLiteral("application/x-www-form-urlencoded");
constexpr qint64 kHttpOk = 200;

} // namespace

platform::Error readKeychainPassword(const QString& account, QString* password)
{
    return platform::Keychain().readPassword(kKeychainService, account, password);
}

std::optional<QVariantMap> postAccountInfo(const QUrl& apiUrl, const QVariantMap& fields, const QString& userAgent,
                                           double timeoutSeconds)
{
    // QUrl::port() is -1 when the address names none; that becomes an empty optional, not a port
    // number.
    const int port = apiUrl.port();
    QVNetworkJSONRequestManager manager(apiUrl.host(), port >= 0 ? std::optional<int>(port) : std::nullopt);
    // Only host and port are taken from apiUrl, so SSL is switched on whatever scheme it names.
    manager.setUseSSL(true);
    manager.setContentType(kFormContentType);
    manager.setUserAgent(userAgent);
    manager.setRequestTimeout(timeoutSeconds);
    const QVariant reply = manager.synchronousPOSTWithRequestObject(fields, kTokenRequestPath);
    if (manager.statusCode() != kHttpOk)
        return std::nullopt;
    // A reply of status 200 that is no dictionary gives an empty map, which differs from the empty
    // optional of a failed request.
    return reply.toMap();
}

QString clientSecret(const platform::SettingsDomain& domain)
{
    const std::optional<QString> configured = settingsvalues::stringOf(domain.value(kClientSecretKey));
    // An empty secret in the settings counts as not set.
    return configured && !configured->isEmpty() ? *configured : kDefaultClientSecret;
}

QVariantMap requestParameters(const QVariantMap& parameters, const CredentialSource& source,
                              const QString& secret, const QString& service)
{
    QVariantMap completed = parameters;
    // The token is asked for first because the other two sources may read the keychain or prompt
    // for a sign-in. insert() replaces a value the caller passed under the same key.
    if (const std::optional<QString> token = source.authToken()) {
        completed.insert(QStringLiteral("auth_token"), *token);
    } else {
        if (const std::optional<QString> user = source.username())
            completed.insert(QStringLiteral("username"), *user);
        if (const std::optional<QString> password = source.password())
            completed.insert(QStringLiteral("password"), *password);
    }
    completed.insert(QStringLiteral("secret"), secret);
    completed.insert(QStringLiteral("uuid"), source.uuid());
    completed.insert(QStringLiteral("service"), service);
    return completed;
}

} // namespace servicecredentials
