/*
 * Logs, outside the replyNow() template, that a method returned without an answer.
 */
#include "platform/bus/ReplyNow.h"

#include "platform/log/Log.h"

namespace platform {

void logUnansweredReply(const char* method)
{
    QV_LOG("%s did not reply before returning outside a bus call; answering an empty value", method);
}

} // namespace platform
