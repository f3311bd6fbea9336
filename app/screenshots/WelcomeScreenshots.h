#pragma once

#include "app/screenshots/ScreenshotWriter.h"

// The welcome window at every start-up level, with the sign-in forms empty,
// with their advanced fields, an input error and a refused sign-in.
void writeWelcomeScreenshots(ScreenshotWriter& writer, ScreenshotWriter::Theme theme);
