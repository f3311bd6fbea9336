#pragma once

#include "services/sync/tests/FolderState.h"
#include "services/sync/tests/ServerFileSpace.h"
#include "services/sync/tests/SyncMachine.h"

#include "devserver/testsupport/DevServerProcess.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <array>
#include <chrono>
#include <memory>
#include <set>

// Two computers of one account against a devserver of their own: each has
// its own home, private bus and sync service, and keeps its local folder
// "Shared" in sync with one remote folder. The server can be stopped and
// started again (an outage) and either service killed.
class TwoComputers {
public:
    static constexpr int kComputers = 2;
    // How long everything must stay still to count as settled: longer than
    // the change list's poll interval and a file event's way to the engine.
    static constexpr auto kSettle = std::chrono::seconds(3);
    // The same once the server was stopped and started again: longer than the
    // engine's pause before it asks again for a change list it could not
    // get, so the folders count as settled only after that ask.
    static constexpr auto kSettleAfterOutage = std::chrono::seconds(8);
    static constexpr int kChangeListDelaySeconds = 1;

    // `conflictMode`: the services' configured conflict mode; empty leaves it
    // unset (the user is asked, and nobody answers).
    TwoComputers(const QString& remoteFolder, const QString& conflictMode);
    ~TwoComputers();

    // Why the set-up failed; empty when everything started.
    const QString& error() const { return m_error; }

    devserver::testing::DevServerProcess& server() { return m_server; }
    SyncMachine& computer(int index) { return *m_computers[index]; }
    QString computerName(int index) const;
    QString localRoot(int index) const;
    const QString& remoteFolder() const { return m_remoteFolder; }

    FolderState local(int index) const { return FolderState::readLocal(localRoot(index)); }
    FolderState remote() const { return m_fileSpace.tree(m_remoteFolder); }
    bool isReceiving(const QString& relative) const { return m_fileSpace.isReceiving(m_remoteFolder + u'/' + relative); }

    // Both services run, have nothing pending and say Completed, and neither
    // folder nor the server changed for kSettle (kSettleAfterOutage when the
    // server started again since the last settle); false when that did not
    // happen within the limit.
    bool waitUntilSettled(std::chrono::seconds limit);
    // The server's test hook ("fault", "delay", "hang") acted on a call about
    // this item of the folder.
    bool hookActedOn(const QString& relative, const QString& hook) const;

    // A service that is not running (killed) is started again by a call.
    bool startService(int index);

    // The two folders and the server's folder differ: one line per difference.
    QStringList differences() const;
    // The contents (by digest) found nowhere a user can look: neither folder,
    // nor any version the server keeps of a file in the folder.
    QStringList lostContents(const std::map<QByteArray, QString>& required) const;

    // Copies both services' logs into the folder (for a failing seed).
    void keepLogs(const QString& folder) const;
    // The services' logs cut to what tells the story of a race (what each
    // computer saw, sent and fetched), the last `lines` lines of each: a
    // failure far away, whose log folder is gone with its machine, still shows it.
    QString logDigest(int lines) const;

private:
    bool isQuiet(int index);

    QString m_remoteFolder;
    QString m_error;
    devserver::testing::DevServerProcess m_server;
    qint64 m_serverAtLastSettle = 0; // the server's process id then
    ServerFileSpace m_fileSpace;
    std::array<std::unique_ptr<SyncMachine>, kComputers> m_computers;
};
