#pragma once

#include "app/screenshots/ScreenshotWriter.h"

// The windows the file manager asks for: the remote-folder chooser in sync
// mode (a new folder offered, a level open) and archive mode, and the share
// window for an item of a sync folder and for one outside them, in the theme.
void writeFileManagerScreenshots(ScreenshotWriter& writer, ScreenshotWriter::Theme theme);
