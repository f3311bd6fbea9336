#pragma once

#include "devserver/server/ApiRouter.h"

#include <QtGlobal>

#include <cstddef>

namespace devserver {

// Sharing and previews of stored items: "api/2/qss/get_share_link" answers a
// link that stays the same for an item, "api/2/qss/share_with_mail" records
// the mail it would send (nothing is sent), and "api/2/qss/get_image_preview"
// answers a downscaled PNG of a stored image (404 for anything else, 400 for
// an image too large to decode).
class ShareApi {
public:
    // The longest side of a preview, in pixels.
    static constexpr int kPreviewSide = 256;
    // The largest stored image a preview is made of. Decoders hold more than
    // the scaled output (a progressive JPEG keeps coefficients for every pixel
    // of the source), so the source's size is checked from its header first.
    static constexpr qint64 kMaxSourcePixels = 40'000'000;
    // What the decoder may allocate for one image, in megabytes.
    static constexpr int kDecoderAllocationMegabytes = 64;
    // The most addresses one share mail names.
    static constexpr std::size_t kMaxMailRecipients = 100;

    static void install(ApiRouter& router);

private:
    static void shareLink(ApiCall& call, ServerContext& context);
    static void shareWithMail(ApiCall& call, ServerContext& context);
    static void imagePreview(ApiCall& call, ServerContext& context);
    static std::string linkOf(ApiCall& call, ServerContext& context);
};

} // namespace devserver
