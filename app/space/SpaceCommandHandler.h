#pragma once

#include "app/space/SpaceCommandJson.h"

#include "interfaces/SpaceCommandsProtocol.h"

#include <QThreadPool>

class QSyncClient;

// The receiving end of the file manager's file-space commands, served on the
// session bus by SpaceCommandsBusAdaptor (only to processes of this user).
// Each call's JSON text is checked first (SpaceCommandJson); a refused one
// ends the call with an error saying why and reaches nothing. A checked one
// is handed to the sync service from a worker thread, so the calls, which
// may start the service, never hold up the window; commands reach the
// service in the order they came.
class SpaceCommandHandler : public SpaceCommandsProtocol {
public:
    static constexpr int kErrorRefused = 1;
    static inline const QString kErrorDomain = QStringLiteral("SpaceCommands");

    explicit SpaceCommandHandler(QSyncClient& client,
                                 QStringList allowedLocalFolders = spacecommandjson::defaultAllowedLocalFolders());
    ~SpaceCommandHandler() override;

    void kQFinderSyncDMoveToSpace(const QString& json) override;
    void kQFinderSyncDCopyToSpace(const QString& json) override;
    void kQFinderSyncRUverStart(const QString& json) override;
    void kQFinderSyncRUverStop(const QString& json) override;
    void kQFinderSyncDExcludeSyncPath(const QString& json) override;
    void kQFinderSyncDIncludeSyncPath(const QString& json) override;
    void kQFinderSyncDShareByEmail(const QString& json) override;

    // Returns once every command handed over so far has reached the service.
    void waitForCommands();

private:
    void handle(spacecommandjson::Kind kind, const QString& json);
    void carryOut(const spacecommandjson::Command& command);

    QSyncClient& m_client;
    QStringList m_allowedLocalFolders;
    QThreadPool m_worker;
};
