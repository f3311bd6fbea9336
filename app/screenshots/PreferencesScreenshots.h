#pragma once

#include "app/screenshots/ScreenshotWriter.h"

// The preferences window on each pane (and each tab of the cloud backup
// pane) over a fixture of stored settings, and the main window's general
// pane, in the theme.
void writePreferencesScreenshots(ScreenshotWriter& writer, ScreenshotWriter::Theme theme);
