#pragma once

#include "devserver/server/ApiRouter.h"

namespace devserver {

// Sharing and previews of stored items: "api/2/qss/get_share_link" answers a
// link that stays the same for an item, "api/2/qss/share_with_mail" records
// the mail it would send (nothing is sent), and "api/2/qss/get_image_preview"
// answers a downscaled PNG of a stored image (404 for anything else).
class ShareApi {
public:
    // The longest side of a preview, in pixels.
    static constexpr int kPreviewSide = 256;

    static void install(ApiRouter& router);

private:
    static void shareLink(ApiCall& call, ServerContext& context);
    static void shareWithMail(ApiCall& call, ServerContext& context);
    static void imagePreview(ApiCall& call, ServerContext& context);
    static std::string linkOf(ApiCall& call, ServerContext& context);
};

} // namespace devserver
