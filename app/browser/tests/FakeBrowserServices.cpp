#include "app/browser/tests/FakeBrowserServices.h"
