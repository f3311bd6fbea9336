/*
 * Takes in a mail posted as JSON, checks it in steps and keeps it as a record instead of
 * delivering it. The one route is public, and its handler passes the shared server context on to
 * the checking code. The key is tested first, then the number of recipients, then the content, and
 * a refusal at one step ends the call. Only a message that passes all three reaches the records.
 */
#include "devserver/api/MailApi.h"

#include "devserver/server/Reply.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <httplib.h>
#include <openssl/crypto.h>

namespace devserver {

namespace {

constexpr int kStatusOk = 200;
constexpr int kStatusBadRequest = 400;
constexpr int kStatusUnauthorized = 401;
// A status report goes to the user and a few others; more is not a report.
constexpr qsizetype kMaxRecipients = 100;

void refuse(httplib::Response& response, int status, const char* message)
{
    reply::json(response, status, QJsonObject {{"message", message}});
}

// An empty expected key matches nothing, so a server without a configured key refuses instead of
// accepting a blank one. The sizes are compared first because CRYPTO_memcmp reads the same number
// of bytes from both sides; its running time does not tell where they differ.
bool keyMatches(const std::string& given, const std::string& expected)
{
    return !expected.empty() && given.size() == expected.size()
        && CRYPTO_memcmp(given.data(), expected.data(), expected.size()) == 0;
}

} // namespace

void MailApi::install(ApiRouter& router)
{
    ServerContext& context = router.context();
    router.postPublic("/api/1.0/messages/send",
        [&context](const httplib::Request&, httplib::Response& response, const RequestParams& params) {
            send(response, params, context);
        },
        ApiRouter::Scope::Other);
}

void MailApi::send(httplib::Response& response, const RequestParams& params, ServerContext& context)
{
    if (!keyMatches(params.text("key").value_or(std::string()), context.mailKey)) {
        refuse(response, kStatusUnauthorized, "Invalid API key");
        return;
    }
    // A missing or mistyped value turns into an empty object or array here, so malformed input
    // ends in the refusals below and not in an exception.
    const QJsonObject message = params.withoutCredentials().value("message").toObject();
    if (message.value("to").toArray().size() > kMaxRecipients) {
        refuse(response, kStatusBadRequest, "A message names too many recipients");
        return;
    }
    // Entries without a text "email" are left out of the reply but stay in the record: three
    // recipients, one of them without an address, give two "sent" entries.
    QJsonArray sent;
    for (const QJsonValue& recipient : message.value("to").toArray()) {
        if (recipient.toObject().value("email").isString())
            sent.append(QJsonObject {{"email", recipient.toObject().value("email")}, {"status", "sent"}});
    }
    const bool hasBody = message.value("html").isString() || message.value("text").isString();
    if (sent.isEmpty() || !message.value("subject").isString() || !hasBody) {
        refuse(response, kStatusBadRequest, "A message needs a subject, a body and a recipient");
        return;
    }
    context.records.record(ServiceRecords::kReportMail, std::nullopt, std::string(), message);
    response.status = kStatusOk;
    response.set_content(QJsonDocument(sent).toJson(QJsonDocument::Compact).toStdString(), reply::kJsonType);
}

} // namespace devserver
