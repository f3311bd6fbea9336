#pragma once

#include <optional>

// The panes of the main window and the side menu's tags that choose them.
enum class MainPane { Intro, CloudBackup, Space, LocalBackup, Clone, Preferences };

inline constexpr int kMenuTagHome = 9;
inline constexpr int kMenuTagCloud = 10;
inline constexpr int kMenuTagSpace = 11;
inline constexpr int kMenuTagLocal = 12;
inline constexpr int kMenuTagClone = 13;
inline constexpr int kMenuTagHomeAlternate = 14;
inline constexpr int kMenuTagPreferences = 15;

// The pane a side-menu tag shows; none for a tag the menu does not have,
// which changes nothing. Local backup has no pane: every pane is hidden.
std::optional<MainPane> paneForMenuTag(int tag);
