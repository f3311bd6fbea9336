#pragma once

#include "devserver/server/ApiRouter.h"

namespace devserver {

// The report-mail host's "api/1.0/messages/send": a message carrying the
// configured access key as "key" is recorded (sender, subject, HTML or text
// body, recipients) for tests and answered as sent; nothing is ever sent. A
// wrong or missing key is refused with 401 {"message": ...}.
class MailApi {
public:
    static void install(ApiRouter& router);

private:
    static void send(httplib::Response& response, const RequestParams& params, ServerContext& context);
};

} // namespace devserver
