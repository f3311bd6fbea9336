#pragma once

#include "clone/engine/sync_context.h"

#include <string>

// Preparation of a mirror run: opens the two roots, refuses a pair where one
// tree holds the other (a mirror into its own source would copy itself
// without end, and one onto its own target would remove its source), reads
// the source root's own attributes into the root record, and estimates the
// run's size when the source is a whole file system.

namespace qvclone {

// 0, or -1 with errno (EINVAL for nested or identical trees).
int prepare_run(sync_ctx& ctx, const std::string& source, const std::string& target);

// Whether `inner` is `outer` or lies inside it, comparing whole components
// of the two canonical paths (/a/b holds /a/b/c, not /a/bc).
bool path_within(const std::string& outer, const std::string& inner);

} // namespace qvclone
