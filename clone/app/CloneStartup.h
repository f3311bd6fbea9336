#pragma once

#include "clone/app/AQVResourcesInstaller.h"

#include <functional>

namespace qvclone::app {

// The clone application's start-up decision: install the root parts when
// they are missing or older than the clone service this program carries,
// and record the carried build only once that install succeeded, so a
// refused install is asked again at the next start.
class CloneStartup {
public:
    static inline const QString kSettingsDomain = QStringLiteral("com.veltranic.QuarnDriveClone");
    static inline const QString kBuildKey = QStringLiteral("MirrorHost Build Number");
    // The build of the clone service this program carries.
    static constexpr qint64 kMirrorHostBuild = 1;

    enum class Outcome { Ready, InstalledRootParts, RefusedRootParts, NoRootHelper };

    // `readBuild` and `writeBuild` reach the recorded build number.
    static Outcome installDaemons(const AQVResourcesInstaller& installer, const std::function<qint64()>& readBuild,
        const std::function<void(qint64)>& writeBuild, qint64 carriedBuild = kMirrorHostBuild);
};

} // namespace qvclone::app
