/*
 * Gives service tests a running qbackup_xpc without a real engine or other processes. The
 * constructor stores a service address, loads the configuration from it, hands the service its
 * replacement dependencies and starts it. Tests then steer the fake through engine and read
 * outgoing messages from posted.
 */
#pragma once

#include "services/backup/QNeoBackupDConfig.h"
#include "services/backup/qbackup_xpc.h"
#include "services/backup/tests/FakeBackupEngine.h"

#include "platform/settings/SettingsDomain.h"
#include "platform/testsupport/TemporaryHome.h"

#include <gtest/gtest.h>

// A started service object over a fake engine in a temporary home; what it
// posts to other processes is recorded as "<name> <path>".
class ServiceFixture : public ::testing::Test {
protected:
    ServiceFixture()
    {
        platform::SettingsDomain(platform::kQuarnDomain).update([](QVariantMap& d) { d["VaskAPIURL"] = "https://h"; });
        config = std::make_unique<QNeoBackupDConfig>(QNeoBackupDConfig::Dependencies());
        qbackup_xpc::Dependencies dependencies;
        dependencies.makeEngine = [this](QNeoBackupDConfig&, QVSyncClientDelegate&) {
            auto made = std::make_unique<FakeBackupEngine>();
            // Ownership passes to the service. This plain pointer lets tests reach the fake and is
            // valid just as long as the service keeps it.
            engine = made.get();
            return made;
        };
        dependencies.postDistributed = [this](const QString& name, const QVariantMap& info) {
            posted << name + ' ' + info.value("path").toString();
        };
        dependencies.folders.home = home.filePath("u");
        dependencies.folders.documents = {home.filePath("u/Documents")};
        dependencies.folders.libraryEquivalents = {home.filePath("u/.local/share")};
        service = std::make_unique<qbackup_xpc>(*config, std::move(dependencies));
        service->startService();
    }

    platform::testing::TemporaryHome home;
    // The service holds a reference to the configuration, so this member stands before it and is
    // destroyed after it.
    std::unique_ptr<QNeoBackupDConfig> config;
    std::unique_ptr<qbackup_xpc> service;
    FakeBackupEngine* engine = nullptr;
    QStringList posted;
};
