#pragma once

#include "app/menu/AccountStripState.h"
#include "app/screenshots/ScreenshotWriter.h"

#include <memory>

class QVNewPanelViewController;
struct FixtureState;

// The status icon, the main window with its panes, and the help window, in
// every fixture state and theme.
void writeMenuScreenshots(ScreenshotWriter& writer, ScreenshotWriter::Theme theme, const SizeFormatter& formatSize);

// The main window with the account strip of the fixture state.
std::unique_ptr<QVNewPanelViewController> screenshotMainWindow(const FixtureState& state, const SizeFormatter& formatSize);
