#pragma once

// Start-up levels and cloud states that the main window and the status icon
// act on. The coordinator's level machine owns the levels; these name the
// thresholds the menu's rules compare against.
inline constexpr int kLevelSignIn = 0;
inline constexpr int kLevelRestoreWatch = 6;        // the services' status is polled from here on
inline constexpr int kLevelSpaceLimitKnown = 9;     // the used size has been fetched
inline constexpr int kLevelStartupFinished = 10;    // start-up has finished

// The cloud service's state (CloudStatus).
inline constexpr int kCloudStatusConnecting = -1;
inline constexpr int kCloudStatusOff = 0;
inline constexpr int kCloudStatusMaintenance = 1;
inline constexpr int kCloudStatusNotActive = 2;
inline constexpr int kCloudStatusOn = 4;
