#pragma once

#include "app/screenshots/ScreenshotWriter.h"

// The backup selection window over a fixture tree, and the upload override
// pane with its switch, in the theme.
void writeSelectionScreenshots(ScreenshotWriter& writer, ScreenshotWriter::Theme theme);
