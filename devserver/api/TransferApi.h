#pragma once

#include "devserver/server/ApiRouter.h"

namespace devserver {

// Moving file contents: chunked upload, whole-file and version download,
// download by chunk, and the rsync delta against a client's signature.
class TransferApi {
public:
    static void install(ApiRouter& router);

private:
    static void uploadChunk(ApiCall& call, ServerContext& context);
    static void download(ApiCall& call, ServerContext& context);
    static void downloadChunk(ApiCall& call, ServerContext& context);
    static void delta(ApiCall& call, ServerContext& context);
};

} // namespace devserver
