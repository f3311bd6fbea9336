// The sync client behind the service's engine seam, built from the
// configuration as start-up builds it (no server is contacted).
#include "services/backup/QNeoBackupDConfig.h"
#include "services/backup/QVSyncClientBackupEngine.h"

#include "core/client/QVSyncClient.h"
#include "core/snapshot/DirSnapshot.h"
#include "core/server/QSSRemoteServer.h"
#include "platform/settings/SettingsDomain.h"
#include "platform/testsupport/TemporaryHome.h"

#include <gtest/gtest.h>

namespace {

// Answers the sync client's questions with empty values: no cached snapshot, no folders, nothing
// to delete, and a remote path equal to the local one. The test needs a delegate to pass in and to
// recognise by address, not one that does any work.
class NoDelegate : public QVSyncClientDelegate {
public:
    QString remotePathOfLocalSyncPath(const QString& path) override { return path; }
    std::unique_ptr<DirSnapshot> getCachedSnapshot() override { return nullptr; }
    QString getCachedSnapshotPath() override { return {}; }
    void cacheSnapshot(const DirSnapshot&, qint32) override {}
    QString uploadingDir() override { return {}; }
    QString cacheDir() override { return {}; }
    bool deleteIfMoveToExclusion() override { return false; }
    QStringList deletingExcludedPaths() override { return {}; }
    qint32 getCachedSnapshotCursor() override { return 1; }
};

} // namespace

TEST(QVSyncClientBackupEngine, IsBuiltFromTheConfiguration)
{
    // Must come before the domain is opened, so the settings land in the temporary home.
    platform::testing::TemporaryHome home;
    platform::SettingsDomain(platform::kQuarnDomain).update([](QVariantMap& d) {
        // The chunk size differs from the default of 2048000, so finding it in the engine proves
        // that the stored value was used.
        d["QBackupD"] = QVariantMap{{"qBackupDUrl", "https://127.0.0.1:8443"}, {"chunkSize", qint64(4096000)}};
        d["QuarnVask Account Info"] = QVariantMap{{"Quarn Token", "tok"}, {"Quarn Username", "u"}, {"uuid", "ID"}};
    });
    QNeoBackupDConfig config{QNeoBackupDConfig::Dependencies()};
    // The client keeps a pointer to it. Declared before the engine, it is destroyed after it.
    NoDelegate delegate;
    const auto engine = QVSyncClientBackupEngine::create(config, delegate, false);

    EXPECT_EQ(engine->server()->APIURL(), QUrl(QStringLiteral("https://127.0.0.1:8443")));
    EXPECT_EQ(engine->preferredChunkSize(), 4096000u);
    EXPECT_EQ(engine->client().delegate(), &delegate);
    EXPECT_FALSE(engine->isSuspended());
    engine->suspend();
    EXPECT_TRUE(engine->isSuspended());
    engine->resume();
    EXPECT_FALSE(engine->isSuspended());
    EXPECT_TRUE(engine->allPendingOperations().isEmpty());
    // With nothing pending the wait succeeds instead of running into its 10 ms limit.
    EXPECT_TRUE(engine->waitUntilAllOperationsAreFinished(std::chrono::milliseconds(10)));
}
