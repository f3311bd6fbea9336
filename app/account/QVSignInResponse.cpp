#include "app/account/QVSignInResponse.h"

#include "app/coordinator/QVShareNeoFunctions.h"
#include "platform/log/Log.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QMetaType>

namespace {

const QString kErrorKey = QStringLiteral("error");
const QString kSuccessKey = QStringLiteral("success");
const QString kStatusKey = QStringLiteral("status");
const QString kMessageKey = QStringLiteral("message");
const QString kStatusMaintenance = QStringLiteral("maintenance");
const QString kErrorNotActive = QStringLiteral("account not active");
const QString kErrorUnauthorized = QStringLiteral("Unauthorized");
const QString kHttpsScheme = QStringLiteral("https");
const QString kSchemeSeparator = QStringLiteral("://");

// Reply key -> account-information key.
const QList<QPair<QString, QString>> kAccountEntries = {
    {QStringLiteral("full_name"), QStringLiteral("Quarn Fullname")},
    {QStringLiteral("email"), QStringLiteral("Quarn Email")},
    {QStringLiteral("account_status"), QStringLiteral("Account Status")},
    {QStringLiteral("account_type"), QStringLiteral("Account Type")},
    {QStringLiteral("subscription_start_date"), QStringLiteral("Subscription Start Date")},
    {QStringLiteral("current_plan"), QStringLiteral("Current Plan")},
    {QStringLiteral("authentication_token"), QVShareNeoFunctions::kTokenKey},
};

// A number, a boolean, or a text with a boolean reading (leading blanks,
// then "Y", "T" or a non-zero digit); none for anything else.
std::optional<bool> booleanReading(const QVariant& value)
{
    switch (value.typeId()) {
    case QMetaType::Bool:
        return value.toBool();
    // A JSON number may arrive as a double or as a 64-bit integer, so the numeric types share one
    // test: 0 is false, while 2 or -1 is true.
    case QMetaType::Double:
    case QMetaType::Int:
    case QMetaType::LongLong:
        return value.toDouble() != 0;
    case QMetaType::QString: {
        const QString text = value.toString().trimmed();
        // An empty text is a definite false rather than no reading, so decode still goes on to its
        // maintenance check.
        if (text.isEmpty())
            return false;
        // Only the first character counts, in either case: " true" and "yes" give true, "no" gives
        // false, and "01" gives false because it starts with 0.
        const QChar first = text.front().toUpper();
        return first == u'Y' || first == u'T' || (first.isDigit() && first != u'0');
    }
    default:
        // A missing key and a JSON null both end here; decode then reports a server error without
        // looking at "status".
        return std::nullopt;
    }
}

QVSignInResponse::Answer failure(const QString& text, const QVariantMap& reply = {})
{
    return {false, text, reply, false};
}

QString errorText(const QString& error)
{
    // The comparison is exact, including case: "unauthorized" in lower case would get the general
    // server text.
    if (error == kErrorNotActive)
        return QVSignInResponse::kTextAccountNotActive;
    if (error == kErrorUnauthorized)
        return QVSignInResponse::kTextAccountNotAuthorized;
    return QVSignInResponse::kTextServerError;
}

QString replyAddress(const QVariantMap& reply, const QString& key, const QString& fallback)
{
    const QVariant value = reply.value(key);
    // The type is checked first because toString() would also turn a number or a boolean into
    // text.
    if (value.typeId() != QMetaType::QString)
        return fallback;
    const QUrl url(value.toString(), QUrl::StrictMode);
    if (url.scheme() != kHttpsScheme || url.host().isEmpty())
        return fallback;
    return QVSignInResponse::addressText(url);
}

} // namespace

QVSignInResponse::Answer QVSignInResponse::decode(const QByteArray& body, const QVariant& tag)
{
    // An empty body would also fail to parse; catching it first keeps undecodable false for it.
    if (body.isEmpty())
        return failure(kTextServerError);
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(body, &error);
    if (error.error != QJsonParseError::NoError) {
        platform::log::writePlain(QStringLiteral("Response Error"));
        Answer answer = failure(kTextServerError);
        answer.undecodable = true;
        return answer;
    }
    // Valid JSON need not be a dictionary: "[1]" parses without error and is turned away here,
    // with an empty reply and undecodable still false.
    if (!document.isObject()) {
        QV_LOG("API request did not complete successfully");
        return failure(kTextServerError);
    }
    const QVariantMap reply = document.object().toVariantMap();
    // The tag is compared after parsing, so a reply to some other request fails but is still
    // handed back in the Answer.
    if (tag.toString() != kTag)
        return failure(kTextServerError, reply);
    // An "error" text outranks "success": a reply holding both fails. An "error" of another type,
    // such as null, is passed over and "success" decides.
    const QVariant errorValue = reply.value(kErrorKey);
    if (errorValue.typeId() == QMetaType::QString)
        return failure(errorText(errorValue.toString()), reply);
    const std::optional<bool> success = booleanReading(reply.value(kSuccessKey));
    if (!success)
        return failure(kTextServerError, reply);
    if (*success)
        return {true, QString(), reply, false};
    // The presence of "message" picks the text, not its content: status "maintenance" alone gives
    // the server-wide text, and adding even an empty "message" gives the account text.
    if (reply.value(kStatusKey).toString() == kStatusMaintenance)
        return failure(reply.contains(kMessageKey) ? kTextAccountMaintenance : kTextMaintenance, reply);
    return failure(kTextServerError, reply);
}

QVSignInResponse::ServiceAddresses QVSignInResponse::fromReply(const QVariantMap& reply, const QString& fallback)
{
    return {replyAddress(reply, QStringLiteral("api_url"), fallback),
            replyAddress(reply, QStringLiteral("qsync_url"), fallback),
            replyAddress(reply, QStringLiteral("qbackupd_url"), fallback)};
}

QVSignInResponse::ServiceAddresses QVSignInResponse::fromTyped(const QUrl& api, const QUrl& space)
{
    const QString apiText = addressText(api);
    return {apiText, addressText(space), apiText};
}

std::optional<QUrl> QVSignInResponse::typedAddress(const QString& text)
{
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return std::nullopt;
    const QString withScheme = trimmed.contains(kSchemeSeparator) ? trimmed : kHttpsScheme + kSchemeSeparator + trimmed;
    QUrl url(withScheme, QUrl::StrictMode);
    if (!url.isValid() || url.scheme() != kHttpsScheme || url.host().isEmpty())
        return std::nullopt;
    // port() returns its argument only when the URL names no port, so an explicit 8443 is kept.
    url.setPort(url.port(kHttpsPort));
    return url;
}

QString QVSignInResponse::addressText(const QUrl& url)
{
    QUrl withPort = url;
    withPort.setPort(url.port(kHttpsPort));
    withPort.setQuery(QString());
    withPort.setFragment(QString());
    withPort.setUserInfo(QString());
    return withPort.toString();
}

bool QVSignInResponse::isSecure(const QString& address)
{
    return !address.startsWith(QStringLiteral("http://"));
}

QVariantMap QVSignInResponse::accountEntries(const QVariantMap& reply)
{
    QVariantMap entries;
    // A key the reply lacks is still inserted, with an invalid value, so the result has the same
    // set of keys whatever the server sent.
    for (const auto& [replyKey, infoKey] : kAccountEntries)
        entries.insert(infoKey, reply.contains(replyKey) ? reply.value(replyKey) : QVariant());
    return entries;
}
