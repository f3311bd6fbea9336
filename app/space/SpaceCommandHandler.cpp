/*
 * Turns each bus call into a checked command and passes it to the sync client on a single worker
 * thread. The entry points differ in the Kind they give handle(), which refuses bad input while
 * the call is still running or else queues carryOut(). A caller therefore learns of a refusal, but
 * not of how an accepted command ended.
 */
#include "app/space/SpaceCommandHandler.h"

#include "app/space/QSyncClient.h"

#include "platform/bus/BusCallContext.h"
#include "platform/log/Log.h"

using spacecommandjson::Command;
using spacecommandjson::Kind;

SpaceCommandHandler::SpaceCommandHandler(QSyncClient& client, QStringList allowedLocalFolders)
    : m_client(client), m_allowedLocalFolders(std::move(allowedLocalFolders))
{
    // One worker: the service gets the commands in the order they came.
    m_worker.setMaxThreadCount(1);
}

SpaceCommandHandler::~SpaceCommandHandler()
{
    // Queued commands hold this object's pointer and use m_client, so the client must outlive the
    // handler and the queue is emptied first.
    waitForCommands();
}

void SpaceCommandHandler::kQFinderSyncDMoveToSpace(const QString& json) { handle(Kind::MoveToSpace, json); }
void SpaceCommandHandler::kQFinderSyncDCopyToSpace(const QString& json) { handle(Kind::CopyToSpace, json); }
void SpaceCommandHandler::kQFinderSyncRUverStart(const QString& json) { handle(Kind::StartSync, json); }
void SpaceCommandHandler::kQFinderSyncRUverStop(const QString& json) { handle(Kind::StopSync, json); }
void SpaceCommandHandler::kQFinderSyncDExcludeSyncPath(const QString& json) { handle(Kind::ExcludeSync, json); }
void SpaceCommandHandler::kQFinderSyncDIncludeSyncPath(const QString& json) { handle(Kind::IncludeSync, json); }
void SpaceCommandHandler::kQFinderSyncDShareByEmail(const QString& json) { handle(Kind::ShareByEmail, json); }

void SpaceCommandHandler::waitForCommands()
{
    m_worker.waitForDone();
}

void SpaceCommandHandler::handle(Kind kind, const QString& json)
{
    const auto read = spacecommandjson::read(kind, json, m_allowedLocalFolders);
    if (const auto* refusal = std::get_if<spacecommandjson::Refusal>(&read)) {
        QV_LOG("%s", qPrintable(spacecommandjson::parseErrorLine(kind)));
        QV_LOG("Refused a file manager command: %s", qPrintable(refusal->reason));
        // Must come before handle() returns, while the bus call it fails is still the running one.
        platform::BusCallContext::failRunningCall(platform::Error(kErrorDomain, kErrorRefused, refusal->reason));
        return;
    }
    // Copied into the job, because the result of read() is gone once handle() returns.
    const Command command = std::get<Command>(read);
    m_worker.start([this, command] { carryOut(command); });
}

void SpaceCommandHandler::carryOut(const Command& command)
{
    switch (command.kind) {
    case Kind::MoveToSpace:
        m_client.moveLocalFile(command.localPath, command.remotePath);
        return;
    case Kind::CopyToSpace:
        m_client.copyLocalFile(command.localPath, command.remotePath);
        return;
    case Kind::StartSync:
        // The remote path goes first here, the reverse of the move and copy calls above.
        m_client.addSyncPath(command.remotePath, command.localPath);
        return;
    case Kind::StopSync:
        m_client.removeSyncPath(command.remotePath);
        return;
    case Kind::ExcludeSync:
        m_client.excludeSyncPath(command.remotePath);
        return;
    case Kind::IncludeSync:
        m_client.includeSyncPath(command.remotePath);
        return;
    // The one kind that uses isDirectory and recipients; its remotePath came in as the JSON's
    // "localPath".
    case Kind::ShareByEmail:
        // The addresses stay out of the log.
        QV_LOG(m_client.sendSharingFileByEmail(command.remotePath, command.isDirectory, command.recipients)
                   ? "Email sent succesfully"
                   : "Email sent failed");
        return;
    }
}
