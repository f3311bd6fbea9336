#pragma once

#include <QByteArray>
#include <QString>
#include <QUrl>
#include <QVariant>
#include <QVariantMap>

#include <optional>

// What the answer of the sign-in request means, and which service addresses
// a successful sign-in stores. Pure functions of their inputs, so the tables
// of answers and addresses are tested without a window or a server.
//
// Every address this returns is an "https" URL with an explicit port: the
// password and the token travel to these hosts, so an address the server
// hands out or the user types is taken only with TLS. Scheme, host and port
// are read from one parsed URL.
class QVSignInResponse {
public:
    static inline const QString kTag = QStringLiteral("client_account_info");
    static constexpr int kHttpsPort = 443;

    static inline const QString kTextServerError = QStringLiteral("The server could not sign you in. Please try again later.");
    static inline const QString kTextAccountNotAuthorized = QStringLiteral(
        "The user name or password is not correct. Check both and try again, or choose "
        "\u201cForgot your password?\u201d to set a new password.");
    static inline const QString kTextAccountNotActive = QStringLiteral("This account is not active. Check your subscription on the account's web site.");
    static inline const QString kTextAccountMaintenance = QStringLiteral("Account in maintenance. Contact support");
    static inline const QString kTextMaintenance = QStringLiteral("The QuarnDrive servers are under maintenance. Please try again later.");

    struct Answer {
        bool success = false;
        // The message line's text when the sign-in failed.
        QString failureText;
        // The decoded reply (a dictionary) when it was one.
        QVariantMap reply;
        // True when the body was not JSON at all ("Response Error").
        bool undecodable = false;
    };

    // The three addresses a successful sign-in stores.
    struct ServiceAddresses {
        QString api;
        QString sync;
        QString backup;
        bool operator==(const ServiceAddresses&) const = default;
    };

    static Answer decode(const QByteArray& body, const QVariant& tag);

    // The reply's "api_url", "qsync_url" and "qbackupd_url"; each that is
    // missing, not a string or not an https address becomes `fallback`.
    static ServiceAddresses fromReply(const QVariantMap& reply, const QString& fallback);
    // The addresses the user typed in the advanced fields (both already
    // accepted by typedAddress); the backup service is the account API.
    static ServiceAddresses fromTyped(const QUrl& api, const QUrl& space);

    // A typed address as an https URL with its port (443 when it names none);
    // a text without a scheme is taken as https. None for an empty text, a
    // text that does not parse, one without a host, or another scheme.
    static std::optional<QUrl> typedAddress(const QString& text);
    // The text form of an accepted address, "https://host:port[/path]".
    static QString addressText(const QUrl& url);
    // The transport-security flag stored beside an address.
    static bool isSecure(const QString& address);

    // The seven reply entries copied into the account information, by
    // account-information key.
    static QVariantMap accountEntries(const QVariantMap& reply);
};
