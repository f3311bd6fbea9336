#include "devserver/api/ChangeListApi.h"

#include "devserver/api/ReplyFields.h"
#include "devserver/server/ApiError.h"
#include "devserver/server/Reply.h"

#include <QJsonArray>

#include <limits>

namespace devserver {

namespace {

QJsonObject record(const Change& change)
{
    QJsonObject object {
        {"type", QString::fromLatin1(change.type.c_str())},
        {"path", fields::text(change.path)},
        {"metadata",
            QJsonObject {
                {"directory", change.directory},
                {"symlink", change.symlink},
                {"mtime", change.mtime},
                {"size", static_cast<qint64>(change.size)},
            }},
        {"cursor", change.cursor},
    };
    if (change.additionalPath)
        object.insert("additional_path", fields::text(*change.additionalPath));
    return object;
}

} // namespace

void ChangeListApi::install(ApiRouter& router)
{
    const int delay = router.context().nextRequestDelaySeconds;
    router.post("/api/1/qss/updates", [delay](ApiCall& call) { updates(call, delay); });
}

void ChangeListApi::updates(ApiCall& call, int nextRequestDelay)
{
    const std::int64_t cursor = call.params.requireInteger("cursor");
    if (cursor < std::numeric_limits<std::int32_t>::min() || cursor > std::numeric_limits<std::int32_t>::max())
        throw ApiError::badRequest("The cursor is not a 32-bit number");
    ChangeLog& log = call.space.changes();
    QJsonObject body {{"last_cursor", log.current()}, {"next_request_delay", nextRequestDelay}};
    const auto changes = log.since(static_cast<std::int32_t>(cursor), kMaxUpdatesPerReply);
    // Without "updates" the client moves to "last_cursor"; with them, to the
    // cursor of the last record it got.
    if (!changes.empty()) {
        QJsonArray list;
        for (const Change& change : changes)
            list.append(record(change));
        body.insert("updates", list);
    }
    reply::success(call.response, body);
}

} // namespace devserver
