/*
 * Passes the scheduler's pause and resume to the backup service and reports whether they arrived.
 * Both public calls share sendAndConfirm(), which sends first and asks afterwards.
 */
#include "agents/backup-scheduler/BusCloudBackupControl.h"

#include "platform/log/Log.h"

namespace {

// A direct method of the service with no effect, asked only for its answer.
const QString kConfirmMethod = QStringLiteral("isPaused");

} // namespace

BusCloudBackupControl::BusCloudBackupControl(const QString& serviceName) : m_bus(serviceName, kCallTimeout) {}

bool BusCloudBackupControl::pauseByScheduler() { return sendAndConfirm("pauseByScheduler"); }

bool BusCloudBackupControl::resumeByScheduler() { return sendAndConfirm("resumeByScheduler"); }

bool BusCloudBackupControl::sendAndConfirm(const char* method)
{
    if (const platform::Error error = m_bus.send(QString::fromLatin1(method))) {
        QV_LOG("qbackup-xpc service connection Error: %s", qPrintable(error.description()));
        return false;
    }
    // Must come after the send, since the order makes the answer a confirmation. Its value is
    // ignored; only its arrival counts.
    const platform::BusReply answer = m_bus.call(kConfirmMethod);
    if (!answer.isOk()) {
        QV_LOG("qbackup-xpc service connection Error: %s", qPrintable(answer.error.description()));
        return false;
    }
    return true;
}
