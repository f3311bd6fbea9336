/*
 * Turns typed text into a stored address or a refusal; blank text is replaced by the default
 * first, so the default passes through the same check.
 */
#include "QVServiceAddress.h"

#include "app/account/QVSignInResponse.h"

QVServiceAddress::Result QVServiceAddress::normalise(const QString& text, const QString& defaultAddress,
                                                     const QString& fieldName)
{
    const QString typed = text.trimmed().isEmpty() ? defaultAddress : text;
    const std::optional<QUrl> url = QVSignInResponse::typedAddress(typed);
    if (!url)
        return {{}, QStringLiteral("The %1 \"%2\" is not a valid https address.").arg(fieldName, typed.trimmed())};
    return {QVSignInResponse::addressText(*url), {}};
}
