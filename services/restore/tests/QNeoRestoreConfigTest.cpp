/*
 * Checks how the restore service's configuration is put together from the settings domain, the
 * keychain and an account request. Each test writes a whole settings domain, builds a
 * configuration through load() with the keychain and token answers it wants, and compares getters
 * or request parameters. write() has to come before load(), and the refresh test writes a second
 * time and reloads to pick up the change.
 */
#include "services/restore/QNeoRestoreConfig.h"

#include "platform/settings/SettingsDomain.h"
#include "platform/testsupport/TemporaryHome.h"

#include <gtest/gtest.h>

#include <QFile>

namespace {

class RestoreConfig : public ::testing::Test {
protected:
    void write(const QVariantMap& domain)
    {
        // Replaces the whole dictionary instead of merging, so keys of an earlier case do not leak
        // into the next one.
        platform::SettingsDomain(platform::kQuarnDomain).update([&](QVariantMap& d) { d = domain; });
    }

    QByteArray settingsFile() const
    {
        QFile file(platform::SettingsDomain(platform::kQuarnDomain).filePath());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    // A configuration whose keychain holds `keychain` and whose token request answers `token`.
    std::unique_ptr<QNeoRestoreConfig> load(std::optional<QString> keychain = std::nullopt,
                                            std::optional<QString> token = std::nullopt)
    {
        QNeoRestoreConfig::Dependencies dependencies;
        // The answers are captured by value because the configuration keeps using these functions
        // after load() has returned. Without a keychain value the error is returned and the
        // caller's password is left untouched.
        dependencies.readPassword = [keychain](const QString&, QString* password) {
            if (!keychain)
                return platform::Error(QStringLiteral("test"), 1, QStringLiteral("no item"));
            *password = *keychain;
            return platform::Error();
        };
        // The fields are recorded before the answer is chosen, so a request that fails can be
        // inspected too. Because the fixture is captured, a configuration must not outlive its
        // test.
        dependencies.requestAccountInfo = [this, token](const QUrl&, const QVariantMap& fields, const QString&) {
            tokenRequests << fields;
            return token ? std::optional<QVariantMap>(QVariantMap{{"authentication_token", *token}}) : std::nullopt;
        };
        return std::make_unique<QNeoRestoreConfig>(std::move(dependencies));
    }

    platform::testing::TemporaryHome home;
    QList<QVariantMap> tokenRequests;
};

} // namespace

TEST_F(RestoreConfig, TheBackupSettingsAreReadAndNeverWritten)
{
    // There are two sets of fallbacks. Without the dictionary the limits are 4 and 5 and the chunk
    // size 0; a dictionary that merely lacks the keys gives 2, 3 and 3584000. A stored chunk size
    // of 0 is kept, and the cursor stored as the text "42" is read as a number. A damaged value
    // gives no exclusion list at all, which differs from an empty one.
    const struct {
        const char* name;
        QVariant sub;   // invalid: no "QBackupD"
        qint64 upload, download;
        quint64 chunk;
        qint64 cursor;
        bool lastClosedOk;
        std::optional<QStringList> deleting;
    } cases[] = {
        {"no sub-dictionary", QVariant(), 4, 5, 0, 1, false, QStringList()},
        {"missing keys", QVariantMap{{"closedOk", false}}, 2, 3, 3584000, 0, true, QStringList()},
        {"stored values", QVariantMap{{"maxParallelUpload", 6}, {"maxParallelDownload", 7}, {"chunkSize", 0},
                                      {"cachedSnapshotCursor", "42"}, {"deletingExcludedPaths", QVariantList{"/x"}}},
         6, 7, 0, 42, true, QStringList{"/x"}},
        {"not a dictionary", QString("damaged"), 2, 3, 0, 0, true, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QVariantMap domain{{"VaskAPIURL", "https://h.example"}, {"Quarn Drive Vask Build Number", 310}};
        if (c.sub.isValid())
            domain.insert("QBackupD", c.sub);
        write(domain);
        // Read after write() and before load(), so a difference can only come from building the
        // configuration.
        const QByteArray before = settingsFile();
        const auto config = load();
        EXPECT_EQ(settingsFile(), before) << "nothing of the backup service's is written";
        EXPECT_EQ(config->maxParallelUpload(), c.upload);
        EXPECT_EQ(config->maxParallelDownload(), c.download);
        EXPECT_EQ(config->chunkSize(), c.chunk);
        EXPECT_EQ(config->cachedSnapshotCursor(), c.cursor);
        EXPECT_EQ(config->lastClosedOk(), c.lastClosedOk);
        EXPECT_EQ(config->deletingExcludedPaths(), c.deleting);
        EXPECT_FALSE(config->closedOk());
        EXPECT_TRUE(config->useSSL());
        EXPECT_EQ(config->currentPlistVersion(), 310);
    }
}

TEST_F(RestoreConfig, TheAddressComesFromTheBackupSettingsWithTheDefaultPort)
{
    // The address in the backup settings wins over the top-level one, and that wins over the
    // built-in default. Port 443 is added only where none is given, so 8443 stays. In the last
    // case the web host is swapped for the API host and the path "/api" is dropped.
    const struct {
        QVariantMap domain;
        QString url;
    } cases[] = {
        {{}, "https://vask-api.veltranic.com:443"},
        {{{"VaskAPIURL", "https://top.example"}}, "https://top.example:443"},
        {{{"VaskAPIURL", "https://top.example"}, {"QBackupD", QVariantMap{{"qBackupDUrl", "https://own.example:8443"}}}},
         "https://own.example:8443"},
        {{{"QBackupD", QVariantMap{{"qBackupDUrl", "https://vask.veltranic.com/api"}}}},
         "https://vask-api.veltranic.com:443"},
    };
    for (const auto& c : cases) {
        write(c.domain);
        EXPECT_EQ(load()->apiURL(), QUrl(c.url)) << qPrintable(c.url);
    }
}

TEST_F(RestoreConfig, RequestsCarryTheTokenOrElseTheKeychainPasswordNeverASettingsOne)
{
    // The password in the settings is a decoy: it must turn up neither in the parameters nor in
    // the last token request.
    write({{"QuarnVask Account Info", QVariantMap{{"Quarn Username", "ann"}, {"Quarn Password", "from-settings"},
                                                  {"uuid", "dev-1"}}},
           {"QBackupD", QVariantMap()}});
    // No token is answered here, so the parameters fall back to the user name and the keychain
    // password.
    const auto withoutToken = load(QString("from-keychain"));
    EXPECT_EQ(withoutToken->userAgent(), "qbackup-xpc v5, user: ann, uuid: dev-1");
    const QVariantMap parameters = withoutToken->parametersWithObjectsAndKeys({{"filepath", "/x"}});
    EXPECT_EQ(parameters.value("username"), "ann");
    EXPECT_EQ(parameters.value("password"), "from-keychain");
    EXPECT_EQ(parameters.value("service"), "qbackupd");
    EXPECT_EQ(parameters.value("uuid"), "dev-1");
    EXPECT_FALSE(parameters.value("secret").toString().isEmpty());
    EXPECT_FALSE(parameters.contains("auth_token"));
    ASSERT_FALSE(tokenRequests.isEmpty());
    EXPECT_NE(tokenRequests.last().value("password"), "from-settings");

    // The reverse case: no keychain item but a token. The token then replaces the password in the
    // parameters.
    const auto withToken = load(std::nullopt, QString("tok"));
    EXPECT_EQ(withToken->parametersWithObjectsAndKeys({}).value("auth_token"), "tok");
    EXPECT_FALSE(withToken->parametersWithObjectsAndKeys({}).contains("password"));
}

TEST_F(RestoreConfig, RefreshReadsTheListsAgain)
{
    write({{"QBackupD", QVariantMap{{"backuppedPaths", QVariantMap{{"/a", "/a"}}}}}});
    const auto config = load();
    // The path set changes, while the chunk size and the address are new keys, so both kinds of
    // change are covered. "/a" has to be gone afterwards, not merged with "/b".
    write({{"QBackupD", QVariantMap{{"backuppedPaths", QVariantMap{{"/b", "/b"}}}, {"chunkSize", 1000},
                                    {"qBackupDUrl", "https://later.example"}}}});
    config->clearCachedApiUrl();
    config->reload();
    EXPECT_EQ(config->backuppedPaths().keys(), QStringList{"/b"});
    EXPECT_EQ(config->chunkSize(), 1000u);
    EXPECT_EQ(config->apiUrlString(), "https://later.example");
}
