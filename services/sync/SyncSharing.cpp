/*
 * Turns a share by link or by mail into one POST and hands the outcome to the caller's reply. Both
 * public calls pack their parameters and go through sendAPIRequest, which posts from a worker and
 * brings the decoded answer back to the main thread. There readShareAnswer sorts it into a success
 * with its body or a failure with a text for the user. An exchange without an answer arrives as an
 * empty optional, and both calls then reply at once without a notification.
 */
#include "services/sync/SyncSharing.h"

#include "services/sync/QSyncConfig.h"

#include "core/net/QVNetworkJSONRequestManager.h"
#include "core/util/SettingsValues.h"
#include "platform/dispatch/DispatchQueue.h"
#include "platform/log/Log.h"

namespace {

const QString kShareLinkPath = QStringLiteral("api/2/qss/get_share_link");
const QString kShareMailPath = QStringLiteral("api/2/qss/share_with_mail");
const QString kShareTitle = QStringLiteral("Quarn Space Share");
const QString kShareErrorTitle = QStringLiteral("Quarn Space Share Error");
const QString kMaintenanceText = QStringLiteral("Space is temporarily in maintenance. Please try again later");
const QString kLinkErrorText = QStringLiteral("Share link generation error");
const QString kMailErrorText = QStringLiteral("Error");
const QString kMailSentText = QStringLiteral("Email sent to %1");
const QString kStatusKey = QStringLiteral("status");
const QString kSuccess = QStringLiteral("success");
const QString kMaintenance = QStringLiteral("maintenance");

using settingsvalues::isMap;

// stringOf gives an optional, and an empty one equals no text, so a value without a text matches
// neither status word.
bool isText(const QVariant& value, const QString& text) { return settingsvalues::stringOf(value) == text; }

// What an answer of the share API says.
struct ShareAnswer {
    bool success = false;
    QVariantMap body;        // of a success
    QString failureText;     // what the user is told of a failure
};

// The envelope {"status", "body": {"status", ...}}; `failureText` tells of
// every failure but maintenance.
ShareAnswer readShareAnswer(const QVariant& answer, const QString& failureText)
{
    // An answer that is no map becomes an empty envelope, so the lookups find nothing and it ends
    // as a failure with `failureText`.
    const QVariantMap envelope = isMap(answer) ? answer.toMap() : QVariantMap();
    const QVariant body = envelope.value(QStringLiteral("body"));
    // Success counts only from the inner status: {"status": "success"} without a body map is still
    // a failure.
    if (isMap(body) && isText(body.toMap().value(kStatusKey), kSuccess))
        return {true, body.toMap(), QString()};
    // Maintenance is read from the outer status, so {"status": "maintenance"} with no body gives
    // the maintenance text.
    return {false, {}, isText(envelope.value(kStatusKey), kMaintenance) ? kMaintenanceText : failureText};
}

} // namespace

SyncSharing::SyncSharing(QSyncConfig& config, Notify notify) : m_config(config), m_notify(std::move(notify)) {}

void SyncSharing::sendAPIRequest(const QString& path, const QVariantMap& parameters,
                               std::function<void(const std::optional<QVariant>&)> done)
{
    // The settings are read here, on the main thread; only the exchange runs on the worker.
    const QUrl api = m_config.apiURL();
    const int port = api.port();
    // QUrl reports -1 when the address names no port, which is passed on as no port at all. The
    // manager is shared so that it lives on in the worker after this method returns.
    auto manager = std::make_shared<QVNetworkJSONRequestManager>(
        api.host(), port >= 0 ? std::optional<int>(port) : std::nullopt);
    manager->setUseSSL(true);
    manager->setUserAgent(m_config.userAgent());
    manager->setRequestTimeout(kShareRequestTimeoutSeconds);
    const QVariantMap body = m_config.parametersWithObjectsAndKeys(parameters);
    // The block holds copies and no `this`, since the object may go during the exchange; it is
    // mutable so that `done` can be moved onward.
    platform::DispatchQueue::global().async([manager, body, path, done = std::move(done),
                                             alive = std::weak_ptr<int>(m_lifetime)]() mutable {
        std::optional<QVariant> answer = manager->synchronousPOSTWithRequestObject(body, path);
        // Status code 0 counts as no answer. Other codes, HTTP errors included, pass on whatever
        // was decoded, so the envelope decides.
        if (manager->statusCode() == 0) {
            QV_LOG("Error in api request %s", qPrintable(path));
            answer.reset();
        }
        platform::DispatchQueue::main().async([alive, done = std::move(done), answer] {
            // This object lives on the main thread, so it cannot go while `done` runs.
            if (alive.lock())
                done(answer);
        });
    });
}

void SyncSharing::notify(const QString& title, const QString& text)
{
    if (m_notify)
        m_notify(title, text);
}

void SyncSharing::linkForSharingFile(const QString& path, bool isDirectory,
                                     std::function<void(const QString&)> reply)
{
    const QVariantMap parameters{{QStringLiteral("filepath"), path}, {QStringLiteral("directory"), isDirectory}};
    // The bare `this` holds because sendAPIRequest runs this only while the object exists; once it
    // has gone, `reply` is never called.
    sendAPIRequest(kShareLinkPath, parameters, [this, reply](const std::optional<QVariant>& answer) {
        if (!answer) {
            reply(QString());
            return;
        }
        const ShareAnswer read = readShareAnswer(*answer, kLinkErrorText);
        if (!read.success)
            notify(kShareErrorTitle, read.failureText);
        // After a failure the body is empty, so this same line replies with the empty text.
        reply(settingsvalues::stringOf(read.body.value(QStringLiteral("url"))).value_or(QString()));
    });
}

void SyncSharing::sendSharingFileByEmail(const QString& path, bool isDirectory, const QStringList& emails,
                                         std::function<void(const bool&)> reply)
{
    const QVariantMap parameters{{QStringLiteral("filepath"), path},
                                 {QStringLiteral("emails"), emails},
                                 {QStringLiteral("directory"), isDirectory}};
    sendAPIRequest(kShareMailPath, parameters, [this, reply, emails](const std::optional<QVariant>& answer) {
        if (!answer) {
            reply(false);
            return;
        }
        const ShareAnswer read = readShareAnswer(*answer, kMailErrorText);
        if (read.success) {
            QString addresses;
            // Each entry gets a trailing space, the last one too: "a" and "b" become "a b ".
            for (const QString& email : emails)
                addresses += email + QLatin1Char(' ');
            notify(kShareTitle, kMailSentText.arg(addresses));
        } else {
            notify(kShareErrorTitle, read.failureText);
        }
        reply(read.success);
    });
}
