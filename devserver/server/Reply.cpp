/*
 * Writes the service's JSON replies into an HTTP response. Every form ends in json(), which sets
 * both the status and the body, so a later call replaces an earlier reply.
 */
#include "devserver/server/Reply.h"

#include <QJsonDocument>

#include <httplib.h>

namespace devserver::reply {

namespace {

constexpr int kStatusOk = 200;
constexpr int kStatusForbidden = 403;

} // namespace

void json(httplib::Response& response, int status, const QJsonObject& object)
{
    response.status = status;
    response.set_content(QJsonDocument(object).toJson(QJsonDocument::Compact).toStdString(), kJsonType);
}

void success(httplib::Response& response, QJsonObject fields)
{
    // Replaces a "status" that the caller may have put in the fields. Passing {"id": 7} sends
    // {"body":{"id":7,"status":"success"},"success":true}.
    fields.insert("status", "success");
    json(response, kStatusOk, QJsonObject {{"success", true}, {"body", fields}});
}

void failure(httplib::Response& response, int status, const std::string& message)
{
    const QJsonObject body {{"error", QString::fromStdString(message)}};
    json(response, status, QJsonObject {{"success", false}, {"body", body}});
}

void unauthorized(httplib::Response& response)
{
    // The error sits at the top level here, not inside "body" as failure() puts it, so the two are
    // not interchangeable for a client.
    json(response, kStatusForbidden, QJsonObject {{"success", false}, {"error", "Unauthorized"}});
}

void inactive(httplib::Response& response)
{
    json(response, kStatusForbidden, QJsonObject {{"success", false}, {"error", "account not active"}});
}

void maintenance(httplib::Response& response, int status, bool accountOnly)
{
    if (accountOnly)
        failure(response, status, "Account in maintenance");
    else
        json(response, status, QJsonObject {{"success", false}, {"status", "maintenance"}});
}

} // namespace devserver::reply
