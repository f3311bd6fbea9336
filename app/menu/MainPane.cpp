/*
 * Maps side-menu tags to panes; both home tags lead to the intro, and an unknown tag gives an
 * empty result instead of a default pane.
 */
#include "app/menu/MainPane.h"

std::optional<MainPane> paneForMenuTag(int tag)
{
    switch (tag) {
    case kMenuTagHome:
    case kMenuTagHomeAlternate: return MainPane::Intro;
    case kMenuTagCloud: return MainPane::CloudBackup;
    case kMenuTagSpace: return MainPane::Space;
    case kMenuTagLocal: return MainPane::LocalBackup;
    case kMenuTagClone: return MainPane::Clone;
    case kMenuTagPreferences: return MainPane::Preferences;
    default: return std::nullopt;
    }
}
