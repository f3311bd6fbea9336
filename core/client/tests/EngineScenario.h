#pragma once

#include "core/client/QVSyncClient.h"
#include "core/client/tests/RecordingClientDelegate.h"
#include "core/server/QSSRemoteServer.h"
#include "core/server/tests/TestParametersDelegate.h"
#include "devserver/testsupport/ServerItemState.h"
#include "devserver/testsupport/SuiteServer.h"
#include "platform/testsupport/TemporaryHome.h"

#include <QByteArray>
#include <QDateTime>
#include <QMap>
#include <QString>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>

// Whole-engine scenarios in the spirit of a fake-folder harness: a real sync
// client driving real operations against the real devserver over HTTPS, on a
// temporary local folder. A test builds a small tree, runs a pass (or lets
// the file-system events drive the engine), and compares the whole tree on
// both sides. The remote side is read without the engine: the tree through a
// snapshot job, contents and changes through plain HTTP calls, and the facts
// no call reports (deletion marks, version counts) from the server's own
// database.
class EngineScenario : public ::testing::Test {
public:
    // Relative path ("/a/b.txt") -> content; folders map to kFolder.
    using Tree = QMap<QString, QByteArray>;
    static inline const QByteArray kFolder = QByteArrayLiteral("<folder>");
    // Symbolic links map to this prefix followed by their target.
    static inline const QByteArray kLinkPrefix = QByteArrayLiteral("<link> ");
    static inline const QDateTime kFirstDate = QDateTime::fromSecsSinceEpoch(1'650'000'000, Qt::UTC);
    static inline const QDateTime kLaterDate = kFirstDate.addSecs(3600);
    static constexpr std::chrono::milliseconds kWaitLimit{30000};

    using RemoteItemState = devserver::testing::ServerItemState;

protected:
    static void SetUpTestSuite();
    static void TearDownTestSuite();
    void SetUp() override;
    void TearDown() override;

    // A client in the given mode, wired to the test's service delegate.
    // Backup mode backs the local folder up under its own path; sync mode
    // pairs it with a remote folder named after the test.
    void startClient(bool backupMode);

    // One top-level pass over the local folder, waited for until the engine is idle.
    QVSyncOperation::Ptr runPass(qint32 direction, const QVariantMap& options = {});
    // Until no operation is queued or running anywhere in the engine.
    bool waitUntilIdle(std::chrono::milliseconds limit = kWaitLimit) const;
    // Until the condition holds (checked every few milliseconds) or the limit passes.
    static bool waitFor(const std::function<bool()>& condition, std::chrono::milliseconds limit = kWaitLimit);

    // Local side.
    QString local(const QString& relative) const;
    void writeLocal(const QString& relative, const QByteArray& content, const QDateTime& date = kFirstDate) const;
    Tree localTree() const;

    // Remote side, read without the engine.
    QString remote(const QString& relative) const;
    Tree remoteTree() const;
    // The layout (no contents) of the remote folder in a snapshot of the whole file space.
    Tree layoutIn(const DirSnapshot& snapshot) const;
    RemoteItemState remoteItemState(const QString& relative) const;
    // Changes made by another client of the account (plain HTTP calls).
    bool uploadOnServer(const QString& relative, const QByteArray& content, const QDateTime& date = kLaterDate) const;
    bool renameOnServer(const QString& fromRelative, const QString& toRelative) const;
    bool trashOnServer(const QString& relative) const;
    bool mkdirOnServer(const QString& relative) const;

    static std::string describe(const Tree& tree);

    static inline devserver::testing::SuiteServer devServer;

    platform::testing::TemporaryHome home;
    QTemporaryDir folder;
    QTemporaryDir serviceFolder; // the service's staging and cache folders, outside the tree
    std::shared_ptr<TestParametersDelegate> parameters;
    std::shared_ptr<QSSRemoteServer> server;
    RecordingClientDelegate service;
    std::unique_ptr<QVSyncClient> client;
    QString remoteRoot;

private:
    devserver::testing::HttpResponse postWithCredentials(const std::string& path,
                                                         devserver::testing::HttpParams params) const;
    devserver::testing::HttpParams credentials() const;
    void collectRemote(const DirSnapshot& snapshot, const QString& folderPath, bool withContents, Tree* tree) const;
    QByteArray downloadFromServer(const QString& remotePath) const;
    QByteArray linkTargetOnServer(const QString& remotePath) const;
};
