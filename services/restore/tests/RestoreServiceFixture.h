/*
 * Builds the restore service inside the test process, with its engine, its bus posts and its
 * process exit replaced through the dependencies. The engine factory turns remoteItems into a
 * snapshot when it is called, so a test fills that map before start-up. Afterwards it steers the
 * engine through the raw pointer and checks what was recorded.
 */
#pragma once

#include "services/restore/QNeoRestoreConfig.h"
#include "services/restore/qrestore_xpc.h"
#include "services/restore/tests/FakeRestoreEngine.h"

#include "core/snapshot/DirSnapshot.h"
#include "core/snapshot/FileAttributeKeys.h"
#include "platform/settings/SettingsDomain.h"
#include "platform/testsupport/TemporaryHome.h"

#include <gtest/gtest.h>

#include <QDir>

// A service object over a fake engine in a temporary home, whose engine holds
// a remote snapshot of `remoteItems` (path -> file type) when start-up runs.
// What it posts to other processes is recorded as (name, user info).
class RestoreServiceFixture : public ::testing::Test {
protected:
    RestoreServiceFixture()
    {
        platform::SettingsDomain(platform::kQuarnDomain).update([](QVariantMap& d) {
            d["QBackupD"] = QVariantMap{{"backuppedPaths", QVariantMap{{"/Users/a/Documents", "/Users/a/Documents"}}}};
        });
        config = std::make_unique<QNeoRestoreConfig>(QNeoRestoreConfig::Dependencies());
        qrestore_xpc::Dependencies dependencies;
        dependencies.makeEngine = [this](QNeoRestoreConfig&, QVSyncClientDelegate&) {
            auto made = std::make_unique<FakeRestoreEngine>();
            made->snapshot = makeSnapshot();
            // The engine itself is handed to the service. This pointer is null until the factory
            // runs and valid only as long as the service keeps the engine.
            engine = made.get();
            return made;
        };
        dependencies.postDistributed = [this](const QString& name, const QVariantMap& info) {
            posted.append({name, info});
        };
        dependencies.exitProcess = [this] { ++exits; };
        service = std::make_unique<qrestore_xpc>(*config, std::move(dependencies));
    }

    std::unique_ptr<DirSnapshot> makeSnapshot() const
    {
        QDir().mkpath(home.filePath("empty"));
        auto snapshot = std::make_unique<DirSnapshot>(home.filePath("empty"));
        for (auto it = remoteItems.cbegin(); it != remoteItems.cend(); ++it)
            snapshot->addItemAtPath(it.key(), {{NSFileType, it.value()}, {NSFileSize, quint64(7)}});
        return snapshot;
    }

    QVariantMap statusReply()
    {
        // Relies on the callback running before getBackupStatus returns, as it writes to this
        // local.
        QVariantMap reply;
        service->getBackupStatus([&](const QVariantMap& r) { reply = r; });
        return reply;
    }

    platform::testing::TemporaryHome home;
    QMap<QString, QString> remoteItems;
    // Stands between home and service because members are destroyed in reverse order: the service,
    // built on this object, goes first.
    std::unique_ptr<QNeoRestoreConfig> config;
    std::unique_ptr<qrestore_xpc> service;
    FakeRestoreEngine* engine = nullptr;
    QList<QPair<QString, QVariantMap>> posted;
    int exits = 0;
};
