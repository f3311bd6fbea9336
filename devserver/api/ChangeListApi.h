#pragma once

#include "devserver/server/ApiRouter.h"

namespace devserver {

// The change list, "api/1/qss/updates": the records after the client's cursor
// ("updates", each with its own "cursor"), the newest cursor ("last_cursor")
// and the delay before the next poll ("next_request_delay").
class ChangeListApi {
public:
    static constexpr int kMaxUpdatesPerReply = 1000;

    static void install(ApiRouter& router);

private:
    static void updates(ApiCall& call, int nextRequestDelay);
};

} // namespace devserver
