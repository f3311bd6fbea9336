#pragma once

#include "app/menu/AccountStripState.h"
#include "app/screenshots/ScreenshotWriter.h"

// The status icon, the main window with its panes, and the help window, in
// every fixture state and theme.
void writeMenuScreenshots(ScreenshotWriter& writer, ScreenshotWriter::Theme theme, const SizeFormatter& formatSize);
