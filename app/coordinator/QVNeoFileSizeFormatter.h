#pragma once

// The size formatter lives in core/util, shared with the restore application;
// include it from there. This name stays while code written against it lands.
#include "core/util/QVNeoFileSizeFormatter.h"
