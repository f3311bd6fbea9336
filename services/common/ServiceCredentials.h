#pragma once

// Moved to core/config, where the restore application may use it too; include
// it from there. This name stays while code written against it lands.
#include "core/config/ServiceCredentials.h"
