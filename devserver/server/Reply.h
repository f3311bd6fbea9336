#pragma once

#include <QJsonObject>

#include <string>

namespace httplib {
struct Response;
}

// The reply forms of the service: the file-space envelope {"success", "body"}
// with a body whose "status" is "success", its failure form with the body's
// "error", and the bare objects a few calls read at the top level.
namespace devserver::reply {

constexpr const char* kJsonType = "application/json";

void json(httplib::Response& response, int status, const QJsonObject& object);
// {"success": true, "body": {"status": "success", ...fields}}
void success(httplib::Response& response, QJsonObject fields = {});
// {"success": false, "body": {"error": message}}
void failure(httplib::Response& response, int status, const std::string& message);
// 403 {"success": false, "error": "Unauthorized"}: what the client reads as wrong credentials.
void unauthorized(httplib::Response& response);
// 403 {"success": false, "error": "account not active"}.
void inactive(httplib::Response& response);
// The service in maintenance {"success": false, "status": "maintenance"}, or
// with `accountOnly` the plain failure of an account in maintenance.
void maintenance(httplib::Response& response, int status, bool accountOnly);

} // namespace devserver::reply
