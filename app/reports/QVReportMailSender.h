#pragma once

#include "platform/dispatch/DispatchQueue.h"

#include <QString>
#include <QUrl>
#include <QVariant>
#include <QVariantMap>

#include <mutex>

class QVNetworkRequestManager;

// Delivers report mails to the transactional mail service: each mail is one
// JSON POST, logged and otherwise forgotten (no retry, no result).
//
// sendReportEmail() returns at once: the POST runs on the sender's own serial
// queue, so the UI thread never waits for the mail host, and each POST ends at
// the request layer's time-out at the latest. waitUntilSent() waits for the
// mails handed over so far (tests and shutdown); the destructor cancels the
// POST in progress and drops the rest.
//
// The mail host and the access key are settings ("VaskMailURL",
// "QuarnMailKey") with the build's values as defaults. The key travels only
// in the request body and is never logged.
class QVReportMailSender {
public:
    static inline const QString kMailUrlKey = QStringLiteral("VaskMailURL");
    static inline const QString kMailKeyKey = QStringLiteral("QuarnMailKey");
    static inline const QString kSendPath = QStringLiteral("api/1.0/messages/send");
    static constexpr int kDefaultMailPort = 443;

    // Where mails go, as the settings say now.
    struct MailService {
        QUrl url;      // https only
        QString key;
    };

    QVReportMailSender();
    ~QVReportMailSender();
    QVReportMailSender(const QVReportMailSender&) = delete;
    QVReportMailSender& operator=(const QVReportMailSender&) = delete;

    // The mail host and key from the settings (their defaults when unset).
    static MailService mailService();

    // Queues one mail: `body` is the whole request object ({"key", "message"}).
    void sendReportEmail(const QString& path, const QVariantMap& body);
    void waitUntilSent();

private:
    void post(const QString& path, const QVariantMap& body);
    static void logAnswer(quint64 status, const QVariant& object, const QString& transportError);

    std::mutex m_mutex;
    QVNetworkRequestManager* m_current = nullptr;  // the manager of the POST in progress
    bool m_closing = false;
    platform::DispatchQueue m_queue{QStringLiteral("com.veltranic.report-mail")};
};
