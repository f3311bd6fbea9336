#pragma once

#include "app/menu/AccountStripState.h"
#include "app/screenshots/ScreenshotWriter.h"

// The cloud backup pane (status and history) and the intro page in every
// backup status fixture, in the theme.
void writeBackupScreenshots(ScreenshotWriter& writer, ScreenshotWriter::Theme theme, const SizeFormatter& formatSize);
