#pragma once

namespace platform {

void logUnansweredReply(const char* method);

// For a generated adaptor: runs a reply method of the service object and gives
// back what it replied with. The bus serves one call at a time, so the service
// must reply before it returns; one that does not answers an empty value (and
// a log line).
template <typename T, typename Call>
T replyNow(const char* method, Call call)
{
    T value{};
    bool replied = false;
    call([&](const T& answer) {
        value = answer;
        replied = true;
    });
    if (!replied)
        logUnansweredReply(method);
    return value;
}

} // namespace platform
