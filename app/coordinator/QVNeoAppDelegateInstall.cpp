// Level 4: bringing this user's installation up to date at every start.
#include "app/coordinator/QVNeoAppDelegate.h"

#include "app/coordinator/QVNeoResourcesInstaller.h"

#include "platform/log/Log.h"

#include <array>

namespace {

const QString kExclusionsResource = QStringLiteral("support/StdExclusions.plist");
// Jobs of earlier releases that must no longer run.
const std::array<QString, 7> kObsoleteLabels = {
    QStringLiteral("com.veltranic.quarnsync-util"), QStringLiteral("com.veltranic.vask-space"),
    QStringLiteral("com.veltranic.vask-sync"),      QStringLiteral("com.veltranic.qsyncvaskd"),
    QStringLiteral("com.veltranic.quarncloned"),    QStringLiteral("com.veltranic.quarnspace"),
    // The application is started at login by its autostart entry alone; a
    // unit that started it too (written by earlier releases) made two of it.
    QVNeoResourcesInstaller::kKeepAliveLabel,
};

} // namespace

void QVNeoAppDelegate::installResources()
{
    cleanUpOldVersions();
    QVNeoResourcesInstaller* installer = m_deps.installer;
    if (installer) {
        installer->installNonDaemonResourceIfNeeded(kExclusionsResource);
    }
    if (StartupLevelActions* actions = m_deps.actions; actions && enterBlock()) {
        platform::DispatchQueue::global().async([this, actions] {
            actions->attachCloneDaemon();
            leaveBlock();
        });
    }
    if (installer)
        installer->installResourceIfNeeded(QVNeoResourcesInstaller::kSchedulerLabel);
    QV_LOG("installer: %s", qPrintable(QVNeoResourcesInstaller::kSchedulerLabel));
    setStartOperationLevel(kLevelDevicePresence);
    checkNetworkStatus();
}

void QVNeoAppDelegate::cleanUpOldVersions()
{
    if (!m_deps.installer)
        return;
    for (const QString& label : kObsoleteLabels)
        m_deps.installer->unloadAndRemoveLocalService(label);
}
