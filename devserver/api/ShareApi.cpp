/*
 * Answers share links, records share mails and renders PNG previews for items in the caller's
 * space. All three routes do their own locking: context.lock is held just while an item is looked
 * up, and the slower work follows after it is released. The link and the mail call share one
 * helper, so a mail carries the same link that the link call answers.
 */
#include "devserver/api/ShareApi.h"

#include "devserver/api/ReplyFields.h"
#include "devserver/server/ApiError.h"
#include "devserver/server/Reply.h"

#include <QBuffer>
#include <QImage>
#include <QImageReader>
#include <QJsonArray>

#include <httplib.h>

namespace devserver {

namespace {

constexpr auto kOwnLocking = ApiRouter::Locking::Own;
constexpr int kStatusOk = 200;
constexpr const char* kSharePath = "share/";

} // namespace

void ShareApi::install(ApiRouter& router)
{
    ServerContext& context = router.context();
    router.post("/api/2/qss/get_share_link", [&context](ApiCall& call) { shareLink(call, context); }, kOwnLocking);
    router.post("/api/2/qss/share_with_mail", [&context](ApiCall& call) { shareWithMail(call, context); },
        kOwnLocking);
    router.post("/api/2/qss/get_image_preview", [&context](ApiCall& call) { imagePreview(call, context); },
        kOwnLocking);
}

// Takes context.lock itself, so callers come in without holding it. The token is asked for by
// account and item id, not by path; the inner scope ends the lock before the records are used.
std::string ShareApi::linkOf(ApiCall& call, ServerContext& context)
{
    std::int64_t itemId = 0;
    {
        std::lock_guard lock(context.lock);
        itemId = call.space.require(call.params.path("filepath")).id;
    }
    return context.publicUrl + kSharePath + context.records.shareToken(call.space.account().id, itemId);
}

void ShareApi::shareLink(ApiCall& call, ServerContext& context)
{
    reply::success(call.response, QJsonObject {{"url", fields::text(linkOf(call, context))}});
}

// The address list is checked before anything is looked up, and the link is made before the record
// is written. A path that fails in linkOf therefore leaves no mail behind.
void ShareApi::shareWithMail(ApiCall& call, ServerContext& context)
{
    const std::vector<std::string> emails = call.params.textList("emails");
    if (emails.empty())
        throw ApiError::badRequest("No e-mail address");
    if (emails.size() > kMaxMailRecipients)
        throw ApiError::badRequest("A share mail names at most " + std::to_string(kMaxMailRecipients) + " addresses");
    QJsonArray recipients;
    for (const std::string& email : emails)
        recipients.append(fields::text(email));
    const QJsonObject mail {
        {"filepath", fields::text(call.params.requireText("filepath"))},
        {"directory", call.params.flag("directory")},
        {"emails", recipients},
        {"url", fields::text(linkOf(call, context))},
    };
    context.records.record(ServiceRecords::kShareMail, call.space.account().id,
        call.params.text("uuid").value_or(std::string()), mail);
    reply::success(call.response);
}

// Checks the size from the image header before decoding any pixels. A 4000 x 3000 image comes out
// as 256 x 192, while one of 100 x 80 keeps its size.
void ShareApi::imagePreview(ApiCall& call, ServerContext& context)
{
    const RemotePath path = call.params.path("filepath");
    std::optional<Version> version;
    {
        // Only the database lookup needs the lock; decoding under it would hold up other calls for
        // as long as the image takes.
        std::lock_guard lock(context.lock);
        const Item item = call.space.require(path);
        version = item.isFile() ? call.space.currentVersion(item) : std::nullopt;
    }
    QImageReader reader(QString::fromStdString(context.store.blobPath(version ? version->blob : std::string())));
    reader.setAllocationLimit(kDecoderAllocationMegabytes);
    // Without a version, as for a folder, the reader is not asked at all: the size stays invalid
    // and the 404 below follows.
    const QSize size = version ? reader.size() : QSize();
    if (!size.isValid())
        throw ApiError::notFound(path.str() + " is not an image");
    // Widened before multiplying, since 50000 x 50000 is 2,500,000,000 and does not fit an int. An
    // image of 8000 x 5000 is exactly at the limit and still passes.
    if (qint64(size.width()) * size.height() > kMaxSourcePixels)
        throw ApiError::badRequest(path.str() + " is too large an image for a preview");
    // Decoded straight to the preview's size: a large image is never held whole.
    if (size.width() > kPreviewSide || size.height() > kPreviewSide)
        reader.setScaledSize(size.scaled(kPreviewSide, kPreviewSide, Qt::KeepAspectRatio));
    // A readable header does not mean readable pixels: damaged data or the allocation limit still
    // gives a null image, answered like a file that is no image.
    const QImage image = reader.read();
    if (image.isNull())
        throw ApiError::notFound(path.str() + " is not an image");
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    call.response.status = kStatusOk;
    call.response.set_content(png.toStdString(), "image/png");
}

} // namespace devserver
