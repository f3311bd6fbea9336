#pragma once

#include "interfaces/QBackupXPCClient.h"

#include "devserver/testsupport/ServerItemState.h"
#include "devserver/testsupport/SuiteServer.h"
#include "platform/settings/SettingsDomain.h"
#include "platform/testsupport/SavedSettingsDomain.h"
#include "platform/testsupport/ServiceBusPolling.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <QStringList>
#include <QTemporaryDir>
#include <QVariantMap>

#include <chrono>
#include <functional>
#include <map>
#include <optional>

// The service program, started by the test bus, backing a temporary folder up
// to a real devserver (one per test program, over HTTPS with its test CA): the
// account and server settings written as a signed-in user leaves them, and the
// server's side of the backup read back for the checks.
namespace backupe2e {

// An upper bound only: a pass that follows at once ends the wait at once, and
// a machine busy with other test programs can take a while to start a service.
inline constexpr auto kServerFollowLimit = std::chrono::seconds(90);
inline const QString kBackupIncomplete = QStringLiteral("qbackupdStatusBackupIncomplete");
inline const QString kBackupCompleted = QStringLiteral("qbackupdStatusBackupCompleted");
inline const QString kBackupIdle = QStringLiteral("qbackupdStatusIdle");
inline const QString kBackupPaused = QStringLiteral("qbackupdStatusPause");

// How the service notices later changes: by repeated passes over the sets (a
// short pause between them), or by file system events alone (one pass, and a
// pause too long for a pass to stand in for a lost event). Only events tell a
// rename from a deletion and an addition: a pass sees the old name gone (kept
// on the server, marked as deleted) and the new name added.
struct FollowMode {
    const char* name;
    bool repeatPasses;
    qint64 passPauseSeconds;
    bool renamesMoveTheServerCopy;
};
inline constexpr FollowMode kFollowModes[] = {{"RepeatedPasses", true, 1, false},
                                              {"FileSystemEvents", false, 900, true}};

using Tree = std::map<QString, QByteArray>; // relative path -> contents

using platform::testing::pollUntil;
void writeFile(const QString& path, const QByteArray& contents);

class BackupServiceFixture : public ::testing::Test {
protected:
    static void SetUpTestSuite();
    static void TearDownTestSuite();
    void SetUp() override;
    void TearDown() override;

    virtual const FollowMode& followMode() const = 0;
    // Settings of the service beyond the follow mode's, written before it starts.
    virtual QVariantMap extraBackupSettings() const { return {}; }

    // The service's status as the menu bar shows it.
    QString status();
    // The server's copy of a local file; nothing when it has none.
    std::optional<QByteArray> serverContents(const QString& relativePath) const;
    // The target of the server's link; empty when it holds none there.
    QString serverLinkTarget(const QString& relativePath) const;
    devserver::testing::ServerItemState serverItem(const QString& relativePath) const;
    // Kept on the server and marked as deleted in the backup.
    bool serverMarkedDeleted(const QStringList& relativePaths) const;
    // The service calls the server saw since the last reset of its hooks.
    QStringList requestedPaths() const;
    // The rules of the hooks that acted on those calls, one per hooked call.
    QStringList hooksThatActed() const;
    bool serverHolds(const Tree& tree) const;
    void writeTree(const Tree& tree);
    void expectServerFollows(const Tree& tree);
    // Each file of the tree is stored with one version.
    void expectStoredOnce(const Tree& tree) const;

    static inline devserver::testing::SuiteServer s_server;
    platform::SettingsDomain m_domain{platform::kQuarnDomain};
    platform::testing::SavedSettingsDomain m_savedDomain{m_domain};
    QString m_token;
    QTemporaryDir m_folder;
    QBackupXPCClient m_client;

private:
    QString requestToken() const;
    void writeAccountSettings();
};

} // namespace backupe2e
