/*
 * Posts report mails as JSON over TLS, one at a time on a serial queue. sendReportEmail() puts a
 * mail on the queue, post() later reads the host from the settings, sends the request and waits
 * for the answer, and logAnswer() writes the outcome to the log. The destructor and post() run on
 * different threads and meet in m_closing and m_current, which m_mutex guards.
 */
#include "app/reports/QVReportMailSender.h"

#include "core/net/QVNetworkRequestManager.h"
#include "core/util/SettingsValues.h"
#include "platform/log/Log.h"
#include "platform/settings/SettingsDomain.h"

#include <QJsonDocument>

#include <cstdio>

using namespace settingsvalues;

namespace {

#ifndef QV_DEFAULT_MAIL_URL
#error "QV_DEFAULT_MAIL_URL must be set by the build"
#endif
#ifndef QV_DEFAULT_MAIL_KEY
#error "QV_DEFAULT_MAIL_KEY must be set by the build"
#endif
const QString kDefaultMailUrl = QStringLiteral(QV_DEFAULT_MAIL_URL);
const QString kDefaultMailKey = QStringLiteral(QV_DEFAULT_MAIL_KEY);
const QString kPOST = QStringLiteral("POST");
const QString kHttpsScheme = QStringLiteral("https");
const QString kEmailKey = QStringLiteral("email");
const QString kMessageKey = QStringLiteral("message");
constexpr quint64 kStatusOK = 200;

QString printed(const QVariant& value)
{
    return QString::fromUtf8(QJsonDocument::fromVariant(value).toJson(QJsonDocument::Compact));
}

} // namespace

QVReportMailSender::QVReportMailSender() = default;

QVReportMailSender::~QVReportMailSender()
{
    // The lock ends with this body, before the members are destroyed. That matters because
    // m_queue's destructor waits for post(), which itself needs the mutex to finish.
    std::lock_guard lock(m_mutex);
    m_closing = true;
    if (m_current)
        m_current->cancelActiveConnections();
    // m_queue's destructor then drops the mails not started and waits for the cancelled one.
}

QVReportMailSender::MailService QVReportMailSender::mailService()
{
    const platform::SettingsDomain settings(platform::kQuarnDomain);
    const std::optional<QString> url = stringOf(settings.value(kMailUrlKey));
    const std::optional<QString> key = stringOf(settings.value(kMailKeyKey));
    return {QUrl(url.value_or(kDefaultMailUrl)), key.value_or(kDefaultMailKey)};
}

void QVReportMailSender::sendReportEmail(const QString& path, const QVariantMap& body)
{
    // path and body are captured by value, since the caller has moved on by the time post() runs.
    m_queue.async([this, path, body] { post(path, body); });
}

void QVReportMailSender::waitUntilSent()
{
    // The queue is serial, so this empty task runs only after the mails queued before it.
    m_queue.sync([] {});
}

void QVReportMailSender::post(const QString& path, const QVariantMap& body)
{
    // Read when the mail's turn comes, so a changed host also applies to mails still waiting.
    const MailService service = mailService();
    // The mail carries the user's folder names and the access key: TLS to a named host only.
    if (service.url.scheme() != kHttpsScheme || service.url.host().isEmpty()) {
        QV_LOG("Email Sending failure: the mail address %s is no https address",
               qPrintable(platform::log::safeUrl(service.url)));
        return;
    }
    // Only the host and port come from the address, with 443 when it names no port; the request
    // path is the caller's.
    QVNetworkRequestManager manager(service.url.host(), service.url.port(kDefaultMailPort),
                                    QVNetworkRequestManager::kJSONContentType);
    manager.setUseSSL(true);
    const QVNetworkRequestPtr request = manager.networkRequestWithCurrentSettings(path, kPOST);
    const QJsonDocument document = QJsonDocument::fromVariant(body);
    if (document.isNull())
        std::printf("JSON Format Error\n");
    else
        request->setBody(document.toJson(QJsonDocument::Compact));
    request->setContentType(QVNetworkRequestManager::kJSONContentType);
    {
        // Checking m_closing and setting m_current under one lock leaves no gap: either the
        // destructor finds this manager to cancel, or the request is not started.
        std::lock_guard lock(m_mutex);
        if (m_closing)
            return;
        m_current = &manager;
    }
    const QVNetworkResponsePtr response = manager.synchronousRequest(request);
    {
        // Cleared before the local manager goes out of scope, or the destructor could cancel an
        // object that no longer exists.
        std::lock_guard lock(m_mutex);
        m_current = nullptr;
    }
    if (!response)
        return;
    logAnswer(response->statusCode(), response->responseObject(),
              response->error().isNull() ? QString() : response->error().description());
}

void QVReportMailSender::logAnswer(quint64 status, const QVariant& object, const QString& transportError)
{
    // Only status 200 counts as sent. For a list answer, just the first entry's address is logged.
    if (status == kStatusOK) {
        if (isMap(object)) {
            QV_LOG("Email Sent %s", qUtf8Printable(printed(object)));
        } else if (isList(object) && !object.toList().isEmpty() && isMap(object.toList().first())) {
            QV_LOG("Email Sent to %s", qUtf8Printable(object.toList().first().toMap().value(kEmailKey).toString()));
        }
        return;
    }
    // A transport error is logged in preference to the message in the answer; with neither,
    // nothing is logged.
    if (!transportError.isEmpty()) {
        QV_LOG("Email Sending failure %s", qUtf8Printable(transportError));
        return;
    }
    const std::optional<QString> message = isMap(object) ? stringOf(object.toMap().value(kMessageKey)) : std::nullopt;
    if (message)
        QV_LOG("Email Sending Failure %s", qUtf8Printable(*message));
}
