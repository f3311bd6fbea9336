#pragma once

#include "devserver/testsupport/DevServerProcess.h"

namespace devserver::testing {

// One devserver for the whole test program, started before the first test and
// stopped after the last; tests keep apart by using an account each.
DevServerProcess& sharedServer();

} // namespace devserver::testing
