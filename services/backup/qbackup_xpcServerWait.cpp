// Start-up without a trusted server: a refused certificate, a server that
// does not answer or no network. The service says so instead of starting
// passes that can only fail, and tries again after growing pauses.
#include "services/backup/qbackup_xpc.h"

#include "interfaces/BackupContract.h"
#include "services/backup/BackupPass.h"
#include "services/backup/QNeoBackupDConfig.h"

#include "platform/log/Log.h"

#include <QDeadlineTimer>

using namespace qbackupstatus;

namespace {

const QString kErrorKey = QStringLiteral("error");
const QString kUnreachableReason = QStringLiteral("no trusted server answered");

} // namespace

bool qbackup_xpc::waitForTrustedServer()
{
    for (int attempt = 1;; ++attempt) {
        // With nothing to back up there is nothing to wait for.
        const std::shared_ptr<QBackupEngine> current = engine();
        if (!current || current->holdsRemoteSnapshot() || m_config.backuppedPaths().isEmpty())
            return true;
        const std::chrono::seconds pause = BackupPass::retryPause(attempt);
        QV_LOG("The backup cannot start: %s; trying again in %lld s", qPrintable(kUnreachableReason),
               static_cast<long long>(pause.count()));
        m_status.setStatus(qbackupdStatusServerUnreachable);
        m_status.replaceBackupInfo({{kErrorKey, kUnreachableReason}}, qbackupdStatusServerUnreachable);
        {
            QMutexLocker lock(&m_mutex);
            const QDeadlineTimer deadline(pause);
            while (!m_startUpCancelled && !deadline.hasExpired())
                m_startUpCancelledChanged.wait(&m_mutex, deadline);
            if (m_startUpCancelled)
                return false;
        }
        current->loadRemoteSnapshot();
    }
}
