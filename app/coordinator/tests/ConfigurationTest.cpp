/*
 * Checks what loadConfiguration() makes of the stored settings: defaults filled in, addresses
 * replaced, values migrated by build number and account information restored. A test hands load()
 * a full settings map; load() writes it to the domain, builds a new delegate and runs the
 * configuration once. The expectations then look at three places: the settings, the shared data in
 * memory and the delegate's version numbers. The shared data and the temporary home last for the
 * whole test, so a second load() starts from the memory and files the first one left.
 */
#include "app/coordinator/QVNeoAppDelegate.h"
#include "app/coordinator/QVNeoLoginItems.h"

#include "platform/settings/SettingsDomain.h"
#include "platform/testsupport/TemporaryHome.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {

const QString kProgram = QStringLiteral("/opt/quarn/bin/quarndrive-vask");
const QString kDefaultApi = QStringLiteral("https://vask-api.veltranic.com:443");

// The start-up configuration on a settings domain the test fills first.
class ConfigurationTest : public ::testing::Test {
protected:
    // The returned reference is good until the next load(), which replaces the delegate. The
    // bundle pair is the application's build number followed by the clone's, both as text.
    QVNeoAppDelegate& load(const QVariantMap& stored, QVNeoAppDelegate::BundleInfo bundle = {"59200", "310"},
                           std::optional<QString> keychainPassword = std::nullopt)
    {
        // Replaces the whole domain instead of merging, so keys written by an earlier load() in
        // the same test are gone before the new delegate reads.
        EXPECT_TRUE(settings.update([&](QVariantMap& d) { d = stored; }));
        QVNeoAppDelegate::Dependencies dependencies;
        dependencies.data = &data;
        dependencies.loginItems = &loginItems;
        dependencies.bundle = std::move(bundle);
        // Without a password the reader answers with an error and leaves the output untouched, as
        // for a missing keychain item; a default-constructed Error means success.
        dependencies.readPassword = [keychainPassword](const QString&, QString* password) {
            if (!keychainPassword)
                return platform::Error(QStringLiteral("platform.keychain"), 1);
            *password = *keychainPassword;
            return platform::Error();
        };
        dependencies.updateNotificationTimer = [this] { ++timerUpdates; };
        delegate = std::make_unique<QVNeoAppDelegate>(dependencies);
        delegate->loadConfiguration();
        return *delegate;
    }

    QVariant stored(const QString& key) { return settings.value(key); }
    QString supportFile(const QString& relative) { return QDir(data.applicationSupportPath()).filePath(relative); }

    // Declared first so that the home folder is in place before the members that work below it,
    // and is torn down after them.
    platform::testing::TemporaryHome home;
    QVSharedNeoData data;
    QVNeoLoginItems loginItems{kProgram};
    platform::SettingsDomain settings{platform::kQuarnDomain};
    // Declared after data and loginItems, whose addresses it is given, so it is destroyed before
    // them.
    std::unique_ptr<QVNeoAppDelegate> delegate;
    int timerUpdates = 0;
};

TEST_F(ConfigurationTest, EmptySettingsGetTheirDefaultsAndTheFirstRunMigrations)
{
    // Gives the cache wipe something to delete. The empty settings hold no build number, which
    // counts as version 0 and so lies below 6577.
    QDir().mkpath(supportFile("cache/a/db"));
    QFile(supportFile("cache/a/db/x.db")).open(QIODevice::WriteOnly);
    const QVNeoAppDelegate& d = load({});
    EXPECT_EQ(stored("VaskAPIURL"), kDefaultApi);
    EXPECT_EQ(data.InfoApiUrl(), QUrl(kDefaultApi));
    EXPECT_EQ(stored("IAMaxDepth").toLongLong(), 4);
    EXPECT_EQ(data.iAMaxDepth(), 4);
    EXPECT_EQ(stored("LoadAtLogin"), true);
    EXPECT_TRUE(QFileInfo::exists(QVNeoLoginItems::entryPath()));
    // plistVersion() is the number read before the load stored the new one, so it stays 0 while
    // the setting already says 59200.
    EXPECT_EQ(d.plistVersion(), 0);
    EXPECT_EQ(d.currentVersion(), 59200);
    EXPECT_EQ(stored("Quarn Drive Vask Build Number").toLongLong(), 59200);
    EXPECT_EQ(d.oldCloneVersion(), 0);
    EXPECT_EQ(stored("Quarn Clone Build Number").toLongLong(), 310);
    EXPECT_FALSE(QFileInfo::exists(supportFile("cache"))) << "an upgrade from before 6577 wipes the cache";
    // Without a backup selection the flag stays absent; it is not written as false.
    EXPECT_FALSE(stored("IAProcedureCompleted").isValid());
    EXPECT_TRUE(data.accountInfo().isEmpty());
    EXPECT_EQ(timerUpdates, 1);
}

TEST_F(ConfigurationTest, StoredAddressesAreKeptUnlessRetired)
{
    struct Case {
        QVariant stored;
        QString expected;
    };
    // The first three have other hosts than the default. The fourth has the default's own host,
    // but with http and a path, and is replaced all the same. The loopback address is kept
    // together with its port.
    const Case cases[] = {
        {QStringLiteral("https://vask.veltranic.com"), kDefaultApi},
        {QStringLiteral("https://vask.veltranic.com/api/2"), kDefaultApi},
        {QStringLiteral("https://api.quarndrive-vask.com"), kDefaultApi},
        {QStringLiteral("http://vask-api.veltranic.com/x"), kDefaultApi},
        {QStringLiteral("https://127.0.0.1:8443"), QStringLiteral("https://127.0.0.1:8443")},
    };
    for (const Case& c : cases) {
        // The stored build number equals the bundle's, so no version migration runs beside the
        // address handling.
        load({{"VaskAPIURL", c.stored}, {"Quarn Drive Vask Build Number", 59200}});
        EXPECT_EQ(stored("VaskAPIURL"), c.expected) << c.stored.toString().toStdString();
        EXPECT_EQ(data.InfoApiUrl(), QUrl(c.expected));
    }
    load({{"VaskAPIURL", 7}, {"Quarn Drive Vask Build Number", 59200}});
    EXPECT_EQ(stored("VaskAPIURL"), 7) << "a value of another kind is left, and gives no address";
    EXPECT_TRUE(data.InfoApiUrl().isEmpty());
}

TEST_F(ConfigurationTest, MigrationsFollowTheBuildNumbers)
{
    struct Case {
        const char* name;
        qint64 previous;
        QString current;
        qint64 depth;
        qint64 backupChunk;
        qint64 syncChunk;
    };
    // A depth of 7 becomes 4 for previous builds 9836 to 10119, both ends included. Chunk sizes of
    // 200000 become 2048000 on an upgrade whose current build is above 59000: 59001 migrates,
    // 59000 does not. An equal or lower current build changes nothing. In the last row "2.1" is no
    // build number, so the stored 10000 also serves as the current one and no upgrade is seen,
    // although 10000 lies in the depth range.
    const Case cases[] = {
        {"depth range start", 9836, "59200", 4, 2048000, 2048000},
        {"depth range", 10000, "59200", 4, 2048000, 2048000},
        {"depth range end", 10119, "59200", 4, 2048000, 2048000},
        {"after the depth range", 10120, "59200", 7, 2048000, 2048000},
        {"chunk threshold", 10120, "59001", 7, 2048000, 2048000},
        {"below the chunk threshold", 10120, "59000", 7, 200000, 200000},
        {"no upgrade", 59200, "59200", 7, 200000, 200000},
        {"downgrade", 60000, "59200", 7, 200000, 200000},
        {"no build number", 10000, "2.1", 7, 200000, 200000},
    };
    for (const Case& c : cases) {
        // Both services start from the same chunk size, so the two results show that each
        // dictionary is migrated.
        const QVariantMap chunk{{"chunkSize", 200000}};
        load({{"Quarn Drive Vask Build Number", c.previous}, {"IAMaxDepth", 7}, {"LoadAtLogin", false},
              {"QBackupD", chunk}, {"QSyncVaskD", chunk}},
             {c.current, "310"});
        EXPECT_EQ(stored("IAMaxDepth").toLongLong(), c.depth) << c.name;
        EXPECT_EQ(data.iAMaxDepth(), 7) << c.name << ": memory keeps the value read before the migration";
        EXPECT_EQ(stored("QBackupD").toMap().value("chunkSize").toLongLong(), c.backupChunk) << c.name;
        EXPECT_EQ(stored("QSyncVaskD").toMap().value("chunkSize").toLongLong(), c.syncChunk) << c.name;
    }
}

TEST_F(ConfigurationTest, UnparsableBuildNumberKeepsTheStoredOne)
{
    // "2.1" does not parse as a whole number, so the stored 10000 becomes both the previous and
    // the current version and is not overwritten.
    const QVNeoAppDelegate& d = load({{"Quarn Drive Vask Build Number", 10000}}, {"2.1", std::nullopt});
    EXPECT_EQ(d.plistVersion(), 10000);
    EXPECT_EQ(d.currentVersion(), 10000);
    EXPECT_EQ(stored("Quarn Drive Vask Build Number").toLongLong(), 10000);
    // toLongLong() gives 0 for an absent value as well as for a stored 0, so either passes here.
    EXPECT_EQ(stored("Quarn Clone Build Number").toLongLong(), 0);
}

TEST_F(ConfigurationTest, OtherChunkSizesAndKindsAreLeftAlone)
{
    // From build 100 to 59200 is an upgrade that would migrate a chunk size of 200000. The value
    // 2048 differs from that and must survive, and a string where a dictionary belongs must not be
    // replaced by one.
    load({{"Quarn Drive Vask Build Number", 100}, {"QBackupD", QVariantMap{{"chunkSize", 2048}}},
          {"QSyncVaskD", QStringLiteral("not a dictionary")}});
    EXPECT_EQ(stored("QBackupD").toMap().value("chunkSize").toLongLong(), 2048);
    EXPECT_EQ(stored("QSyncVaskD"), QStringLiteral("not a dictionary"));
}

TEST_F(ConfigurationTest, AccountInformationIsRestoredByGroups)
{
    // These older values show what the load clears. Current Plan and Account Type are missing from
    // the stored copy and must go with their group, Account Space must change from 1 to 10, and
    // uuid must outlast the restore.
    data.setAccountInfo({{"Current Plan", "old"}, {"Account Type", "old"}, {"Account Space", 1}, {"uuid", "U"}});
    const QVariantMap account{{"Quarn Username", "u"}, {"Quarn Email", "e"}, {"Account Status", "active"},
                              {"Account Space", 10}, {"Total Used Space", 5}};
    load({{"QuarnVask Account Info", account}, {"Quarn Drive Vask Build Number", 59200}}, {"59200", "310"},
         QStringLiteral("from keychain"));
    const QVariantMap info = data.accountInfo();
    EXPECT_EQ(info.value("Quarn Username"), QStringLiteral("u"));
    EXPECT_EQ(info.value("Quarn Password"), QStringLiteral("from keychain"));
    EXPECT_FALSE(info.contains("Quarn Fullname"));
    EXPECT_EQ(info.value("Account Status"), QStringLiteral("active"));
    EXPECT_FALSE(info.contains("Current Plan")) << "a group present in the stored copy is copied whole";
    EXPECT_FALSE(info.contains("Account Type"));
    EXPECT_EQ(info.value("Account Space"), 10);
    EXPECT_FALSE(info.contains("QuarnUp Used Space"));
    EXPECT_EQ(info.value("uuid"), QStringLiteral("U"));

    // The shared data still holds the result of the first load. The stored copy has a user name,
    // so that group is copied whole and the earlier password disappears; it has no account status,
    // so "active" stays.
    load({{"QuarnVask Account Info", QVariantMap{{"Quarn Username", "u"}}}, {"Quarn Drive Vask Build Number", 59200}});
    EXPECT_FALSE(data.accountInfo().contains("Quarn Password")) << "no keychain item, none stored";
    EXPECT_EQ(data.accountInfo().value("Account Status"), QStringLiteral("active"))
        << "groups missing from the stored copy are left as they are";
}

TEST_F(ConfigurationTest, BackupSelectionMarksTheProcedureCompleted)
{
    // The folder's own map is empty: having a path in the selection is enough to set the flag.
    load({{"Quarn Drive Vask Build Number", 59200},
          {"QBackupD", QVariantMap{{"backuppedPaths", QVariantMap{{"/home/u", QVariantMap()}}}}}});
    EXPECT_EQ(stored("IAProcedureCompleted"), true);
}

} // namespace
