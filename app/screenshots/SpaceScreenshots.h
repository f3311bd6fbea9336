#pragma once

#include "app/menu/AccountStripState.h"
#include "app/screenshots/ScreenshotWriter.h"

// The Space pane at rest, while files move, and with a sync service that
// does not answer, in the theme.
void writeSpaceScreenshots(ScreenshotWriter& writer, ScreenshotWriter::Theme theme, const SizeFormatter& formatSize);
