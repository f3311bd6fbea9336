/*
 * Installs the root parts if the installer's check on the service's presence and the two builds
 * asks for it, and maps the result to an Outcome. The callbacks are the only way to the recorded
 * build here.
 */
#include "clone/app/CloneStartup.h"

#include "platform/log/Log.h"

namespace qvclone::app {

CloneStartup::Outcome CloneStartup::installDaemons(const AQVResourcesInstaller& installer,
    const std::function<qint64()>& readBuild, const std::function<void(qint64)>& writeBuild, qint64 carriedBuild)
{
    const qint64 installedBuild = readBuild();
    QV_LOG("MirrorHost build oldVersion: %lld, newVersion: %lld", static_cast<long long>(installedBuild),
        static_cast<long long>(carriedBuild));
    if (!AQVResourcesInstaller::needsRootInstall(installer.isRootServiceInstalled(), carriedBuild, installedBuild))
        return Outcome::Ready;
    switch (installer.installRootServices()) {
    case AQVResourcesInstaller::RootInstall::Installed:
        writeBuild(carriedBuild);
        return Outcome::InstalledRootParts;
    case AQVResourcesInstaller::RootInstall::HelperMissing:
        return Outcome::NoRootHelper;
    case AQVResourcesInstaller::RootInstall::Refused:
        // Falls to the return after the switch, which also answers for a value outside the three
        // cases.
        break;
    }
    return Outcome::RefusedRootParts;
}

} // namespace qvclone::app
