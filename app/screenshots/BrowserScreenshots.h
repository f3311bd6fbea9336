#pragma once

#include "app/screenshots/ScreenshotWriter.h"

// The file-space browser window over a folder of mixed files, in each of its
// views, in the theme.
void writeBrowserScreenshots(ScreenshotWriter& writer, ScreenshotWriter::Theme theme);
