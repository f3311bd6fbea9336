/*
 * Builds a sync service whose engine, posts and process exit are replaced by recorders, so that a
 * test can drive it and look at what it did. The constructor already makes one service over a
 * remote tree holding only /Docs. Hooks and the clock are copied in while a service is made, so a
 * test that changes them calls makeService() again. Folders are set with setFolders() before
 * start(), which waits until the engine watches something.
 */
#pragma once

#include "services/sync/QSyncConfig.h"
#include "services/sync/qsync_xpc.h"
#include "services/sync/tests/FakeSyncEngine.h"

#include "core/snapshot/DSNode.h"
#include "core/snapshot/FileAttributeKeys.h"
#include "platform/bus/tests/EventLoopWait.h"
#include "platform/settings/SettingsDomain.h"
#include "platform/testsupport/TemporaryHome.h"

#include <gtest/gtest.h>

#include <QDir>

// A service object over a fake engine in a temporary home. What it posts to
// other processes is recorded as "<name> <remotePath>".
class SyncServiceFixture : public ::testing::Test {
protected:
    SyncServiceFixture()
    {
        // Written before makeService(), so the setting is in place when the configuration is
        // constructed.
        platform::SettingsDomain(platform::kQuarnDomain).update([](QVariantMap& d) { d["VaskAPIURL"] = "https://h"; });
        remote.setRoot(DSNodeCreate("/", 0, 0, 0, DSNodeTypeDirectory));
        remote.addItemAtPath("/Docs", {{NSFileType, NSFileTypeDirectory}, {NSFileSize, quint64(0)}});
        makeService();
    }
    // The condition is never true, so the full 50 ms pass while every member is still alive.
    ~SyncServiceFixture() override
    {
        // A delayed start or notification still due runs before the service goes.
        platform::testing::waitUntil([] { return false; }, std::chrono::milliseconds(50));
    }

    void makeService()
    {
        // The old service goes first, since it was built on the configuration replaced next.
        service.reset();
        config = std::make_unique<QSyncConfig>(QSyncConfig::Dependencies());
        qsync_xpc::Dependencies dependencies;
        dependencies.makeEngine = [this](QSyncConfig&, QVSyncClientDelegate&) {
            auto made = std::make_unique<FakeSyncEngine>();
            made->remoteSnapshot = remote;
            made->whileLoading = whileLoading;
            made->whileCancelling = whileCancelling;
            // Ownership leaves with the return; this pointer is valid only while the receiver
            // keeps the engine.
            engine = made.get();
            return made;
        };
        dependencies.postDistributed = [this](const QString& name, const QVariantMap& info) {
            QMutexLocker lock(&postedMutex);
            // Trimmed so that a post without a remotePath is recorded as the bare name, with no
            // space after it.
            posted << (name + ' ' + info.value("remotePath").toString()).trimmed();
            postedInfo << qMakePair(name, info);
        };
        dependencies.askConflict = askConflict;
        dependencies.clock = clock;
        dependencies.exitProcess = [this] { ++exits; };
        dependencies.documentsFolder = documents();
        dependencies.startSyncDelay = std::chrono::milliseconds(0);
        service = std::make_unique<qsync_xpc>(*config, std::move(dependencies));
    }

    // The start sequence, then the delayed start of the folders.
    void start()
    {
        // The engine must exist once this returns, as the wait below dereferences it.
        service->prepareRemoteSnapshot();
        ASSERT_TRUE(platform::testing::waitUntil([this] {
            QMutexLocker lock(&engine->mutex);
            return !engine->watched.isEmpty();
        }));
    }

    void setFolders(const QVariantMap& folders)
    {
        config->changeAndSave([&](QSyncConfig::Settings& s) { s.localSyncPaths = folders; });
    }

    QString status()
    {
        QString answer;
        // The reply must come before the call returns; without one the status is empty.
        service->getSyncStatusforMenuBar([&](const QVariantMap& reply) { answer = reply.value("status").toString(); });
        return answer;
    }

    QString local(const QString& name) const { return home.filePath(name); }
    QString documents() const { return home.filePath("Documents"); }

    platform::testing::TemporaryHome home;
    DirSnapshot remote;
    std::function<void()> whileLoading;
    std::function<void()> whileCancelling;
    std::unique_ptr<QSyncConfig> config;
    std::unique_ptr<qsync_xpc> service;
    FakeSyncEngine* engine = nullptr;
    QStringList posted;
    QList<QPair<QString, QVariantMap>> postedInfo;   // every post with its user info
    QMutex postedMutex;
    std::function<void(const QSyncConflictQuestion&, std::function<void(qint32)>)> askConflict;
    std::shared_ptr<QVClock> clock;
    int exits = 0;
};
