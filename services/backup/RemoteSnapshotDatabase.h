#pragma once

// Shared with the other services.
#include "services/common/RemoteSnapshotDatabase.h"
