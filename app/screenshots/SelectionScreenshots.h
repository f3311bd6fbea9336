#pragma once

#include "app/backup/AQVExclusionsViewController.h"
#include "app/screenshots/ScreenshotWriter.h"

class SelectionFixtureTree;

// The backup selection window over a fixture tree, and the upload override
// pane with its switch, in the theme.
void writeSelectionScreenshots(ScreenshotWriter& writer, ScreenshotWriter::Theme theme);

// The selection editor's sources over the fixture tree (with a backup set
// whose folder is missing, or without).
AQVExclusionsViewController::Dependencies fixtureEditor(const SelectionFixtureTree& tree, bool withMissingFolder);
