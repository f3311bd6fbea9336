#pragma once

#include "interfaces/SettingsContract.h"
#include "platform/error/Error.h"

#include <QString>
#include <QUrl>
#include <QVariantMap>

#include <functional>
#include <optional>

namespace platform {
class SettingsDomain;
}

// How the services prove who they are: the token and user name of the
// account dictionary, the password from the keychain only, the client secret
// from a setting with a build-time default. Nothing here writes a credential
// to a log, a settings file or standard output.
namespace servicecredentials {

inline const QString kAccountInfoKey = settingscontract::kAccountInfoKey;
inline const QString kTokenKey = settingscontract::kTokenKey;
inline const QString kUsernameKey = settingscontract::kUsernameKey;
inline const QString kUuidKey = QStringLiteral("uuid");
inline const QString kClientSecretKey = settingscontract::kClientSecretKey;
inline const QString kKeychainService = QStringLiteral("com.veltranic.QuarnDrive-Vask");

// Where a configuration's credentials come from; absent values are left out.
struct CredentialSource {
    std::function<std::optional<QString>()> authToken;
    std::function<std::optional<QString>()> username;
    std::function<std::optional<QString>()> password;
    std::function<QString()> uuid;
};

// The keychain item of the account.
platform::Error readKeychainPassword(const QString& account, QString* password);

// POSTs the form to "api/1/client_account_info" over HTTPS, waiting at most
// `timeoutSeconds`; the reply dictionary when the status is 200.
std::optional<QVariantMap> postAccountInfo(const QUrl& apiUrl, const QVariantMap& fields, const QString& userAgent,
                                           double timeoutSeconds);

// The client secret of the settings, or the build's default.
QString clientSecret(const platform::SettingsDomain& domain);

// The request parameters completed with the credentials: the token when one
// can be had, and only without one the user name and password; then
// "secret", "uuid" and "service".
QVariantMap requestParameters(const QVariantMap& parameters, const CredentialSource& source,
                              const QString& secret, const QString& service);

} // namespace servicecredentials
