#pragma once

#include "devserver/server/ServerContext.h"
#include "devserver/store/Version.h"

namespace devserver {

// Fills in the version's MD5 and SHA-1 when they are not known yet, reading
// its content once and keeping both in the version's row.
void ensureDigests(ServerContext& context, Version& version);

} // namespace devserver
