/*
 * Checks how the restore settings are read, completed and saved, and how the thumbnail folder and
 * the service address are derived. A test first puts an entry into the settings domain, then
 * constructs the config, which reads and completes that entry at once, and finally compares the
 * config's values and the stored entry with what is expected. Storing after load() would therefore
 * come too late for that config.
 */
#include "restore/QRBackupSharedConfig.h"

#include "platform/settings/SettingsDomain.h"
#include "platform/testsupport/TemporaryHome.h"

#include <gtest/gtest.h>


namespace {

// The complete entry that a first start writes. The other expectations are built from it through
// defaultsWith, so a changed default is changed here.
const QVariantMap kDefaults{{"cacheSize", 1000},       {"applicationIconSize", 180}, {"browserIconSize", 180},
                            {"showHiddenFiles", false}, {"lastUsedView", 1},          {"iconPreview", false}};

class RestoreSharedConfig : public ::testing::Test {
protected:
    // Constructs a config from whatever is stored at this moment. The password reader fails and
    // the account request gives nothing, so the results rest on the stored settings and the cache
    // folder alone.
    std::unique_ptr<QRBackupSharedConfig> load(std::optional<QString> cacheDir = std::nullopt)
    {
        QRBackupSharedConfig::Dependencies dependencies;
        dependencies.readPassword = [](const QString&, QString*) {
            return platform::Error(QStringLiteral("test"), 1, QStringLiteral("no item"));
        };
        dependencies.requestAccountInfo = [](const QUrl&, const QVariantMap&, const QString&) {
            return std::optional<QVariantMap>();
        };
        return std::make_unique<QRBackupSharedConfig>(std::move(cacheDir), std::move(dependencies));
    }

    // Reads the entry from the domain and not from the config, so it shows what was really
    // written.
    QVariantMap stored()
    {
        return own().value(QRBackupSharedConfig::kSettingsKey).toMap();
    }

    platform::SettingsDomain& own() { return m_own; }
    void store(const QVariantMap& entry) { own().setValue(QRBackupSharedConfig::kSettingsKey, entry); }

    // Members are constructed in the order of declaration: the temporary home is in place before
    // the settings domain is made, and goes away after it.
    platform::testing::TemporaryHome home;
    platform::SettingsDomain m_own{platform::kQuarnRestoreDomain};
};

// The stored entry with `changes` applied (an invalid value removes the key).
QVariantMap defaultsWith(const QVariantMap& changes)
{
    QVariantMap entry = kDefaults;
    for (auto it = changes.begin(); it != changes.end(); ++it) {
        if (it.value().isValid())
            entry.insert(it.key(), it.value());
        else
            entry.remove(it.key());
    }
    return entry;
}

} // namespace

TEST_F(RestoreSharedConfig, TheStoredSettingsAreReadAndCompletedWhereAKeyIsMissing)
{
    // The icon sizes count as a pair: with a browser size of 64 but no application size, both go
    // back to 180. With both present, a browser size of 96 is kept. A missing showHiddenFiles
    // reads as false but is not added to the entry.
    const struct {
        const char* name;
        std::optional<QVariantMap> entry;   // nothing: no entry at all
        QVariantMap afterwards;
        qint64 browserIconSize;
    } cases[] = {
        {"first start", std::nullopt, kDefaults, 180},
        {"one icon size alone", defaultsWith({{"applicationIconSize", QVariant()}, {"browserIconSize", 64}}),
         kDefaults, 180},
        {"hidden files missing: nothing written", defaultsWith({{"showHiddenFiles", QVariant()}}),
         defaultsWith({{"showHiddenFiles", QVariant()}}), 180},
        {"unknown keys kept", defaultsWith({{"browserIconSize", 96}, {"extra", "kept"}}),
         defaultsWith({{"browserIconSize", 96}, {"extra", "kept"}}), 96},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Removes what the previous case stored or completed; the first case needs the entry to be
        // absent altogether, not empty.
        own().removeValue(QRBackupSharedConfig::kSettingsKey);
        if (c.entry)
            store(*c.entry);
        const auto config = load();
        EXPECT_EQ(stored(), c.afterwards);
        EXPECT_EQ(config->settings().browserIconSize, c.browserIconSize);
        EXPECT_FALSE(config->settings().showHiddenFiles);
    }
}

TEST_F(RestoreSharedConfig, SavingKeepsUnknownKeysAndWritesTheChanges)
{
    store(defaultsWith({{"extra", "kept"}}));
    const auto config = load();
    QRBackupSharedConfig::Settings changed = config->settings();
    changed.showHiddenFiles = true;
    // No value here means the key is left alone when saving: the entry below still has
    // lastUsedView 1 from the defaults.
    changed.lastUsedView = std::nullopt;
    config->setSettings(changed);
    config->saveSettings();
    EXPECT_EQ(stored(), defaultsWith({{"extra", "kept"}, {"showHiddenFiles", true}}));
}

TEST_F(RestoreSharedConfig, TheThumbnailFolderSitsBesideTheCacheFolder)
{
    // The last folder of the path is replaced, even with a slash at the end: ".../QBackupD/Cache/"
    // gives ".../QBackupD/thumbnails_icon". Without a cache folder only the relative name remains.
    EXPECT_EQ(load("/home/u/.local/share/QuarnDrive Vask/QBackupD/Cache/")->thumbnailsBasePath(),
              "/home/u/.local/share/QuarnDrive Vask/QBackupD/thumbnails_icon");
    EXPECT_EQ(load()->thumbnailsBasePath(), "thumbnails_icon");
}

TEST_F(RestoreSharedConfig, TheAddressIsTheBackupServicesWithAnExplicitPort)
{
    // An address without a port gets 443, one with 8443 keeps it, and a missing address falls back
    // to the default host, again with 443.
    const struct {
        QVariant address;   // invalid: "QBackupD" without one
        QString url;
        quint16 port;
    } cases[] = {
        {"https://backup.example.com", "https://backup.example.com:443", 443},
        {"https://backup.example.com:8443", "https://backup.example.com:8443", 8443},
        {QVariant(), "https://vask-api.veltranic.com:443", 443},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url.toStdString());
        platform::SettingsDomain(platform::kQuarnDomain).update([&](QVariantMap& d) {
            // Replaces the whole domain, so no key of the case before is left.
            d = {{"QBackupD", c.address.isValid() ? QVariantMap{{"qBackupDUrl", c.address}} : QVariantMap()}};
        });
        const auto config = load();
        EXPECT_EQ(config->apiUrl().toString(), c.url);
        EXPECT_EQ(config->apiPort(), c.port);
        EXPECT_EQ(config->serviceType(), "qdisk");
        EXPECT_FALSE(config->userAgent().contains("user"));
    }
}
