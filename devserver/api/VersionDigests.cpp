#include "devserver/api/VersionDigests.h"

#include "devserver/store/Digest.h"
#include "devserver/store/VersionStore.h"

#include <mutex>
#include <tuple>

namespace devserver {

void ensureDigests(ServerContext& context, Version& version)
{
    if (!version.sha1.empty())
        return;
    // Read outside the lock; a version's content never changes, so a race only repeats the work.
    std::tie(version.md5, version.sha1) = md5AndSha1OfFile(context.store.blobPath(version.blob));
    std::lock_guard lock(context.lock);
    VersionStore(context.store.db()).setDigests(version.id, version.md5, version.sha1);
}

} // namespace devserver
