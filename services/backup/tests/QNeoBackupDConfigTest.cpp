/*
 * Runs the service's configuration against a settings domain in a temporary home. A test typically
 * writes the domain, lets load() build a configuration as a fresh start would, and compares the
 * getters with the sub-dictionary found afterwards. Loading itself writes: it fills in defaults,
 * mends values and clears the clean-close mark, so the order of load() and sub() matters.
 * Keychain, token request and notifications are fakes that record what was asked of them.
 */
#include "services/backup/QNeoBackupDConfig.h"

#include "platform/settings/SettingsDomain.h"
#include "platform/testsupport/TemporaryHome.h"

#include <gtest/gtest.h>

#include <QFileInfo>

namespace {

const QString kSub = QNeoBackupDConfig::kSubDictionaryKey;

// A temporary home with the shared domain and fakes for the keychain, the
// token request and the notifications.
class ConfigTest : public ::testing::Test {
protected:
    platform::SettingsDomain& domain() { return *m_domain; }
    // Reads the domain anew at each call and returns a copy, so a result kept in a variable does
    // not follow later writes.
    QVariantMap sub() { return domain().subDictionary(kSub); }

    // Replaces the whole domain instead of merging into it, so nothing is left from an earlier
    // case. A failed assertion here ends this helper but not the test that called it.
    void writeDomain(const QVariantMap& values) { ASSERT_TRUE(domain().update([&](QVariantMap& d) { d = values; })); }

    // Builds a new configuration over the same domain, which is how the tests stand in for a
    // restart. The fakes refer to the fixture, so the result must not outlive it.
    std::unique_ptr<QNeoBackupDConfig> load()
    {
        QNeoBackupDConfig::Dependencies dependencies;
        dependencies.readPassword = [this](const QString& account, QString* password) {
            // Counted before the lookup, so a read that finds nothing shows up as well.
            ++passwordReads;
            if (!keychain.contains(account))
                return platform::Error(QStringLiteral("platform.keychain"), 1);
            *password = keychain.value(account);
            return platform::Error();
        };
        dependencies.requestAccountInfo = [this](const QUrl& url, const QVariantMap& fields, const QString&) {
            // Recorded even when tokenReply is empty and the request therefore fails.
            tokenRequests << fields;
            requestedUrl = url;
            return tokenReply;
        };
        dependencies.postNotification = [this](const QString& name) { posted << name; };
        return std::make_unique<QNeoBackupDConfig>(std::move(dependencies));
    }

    // Declared before the domain, so it is set up first and torn down last.
    platform::testing::TemporaryHome home;
    std::unique_ptr<platform::SettingsDomain> m_domain = std::make_unique<platform::SettingsDomain>(platform::kQuarnDomain);
    QHash<QString, QString> keychain;
    // Without a value the token request counts as failed.
    std::optional<QVariantMap> tokenReply;
    QList<QVariantMap> tokenRequests;
    QUrl requestedUrl;
    QStringList posted;
    int passwordReads = 0;
};

} // namespace

TEST_F(ConfigTest, FirstLoadWritesTheDefaultsAndUsesWorkingValuesAtOnce)
{
    writeDomain({{QStringLiteral("VaskAPIURL"), QStringLiteral("https://127.0.0.1:8443")},
                 {QStringLiteral("Quarn Drive Vask Build Number"), qint64(42)}});
    const auto config = load();
    const QVariantMap written = sub();
    EXPECT_EQ(written.size(), 23);
    // With no service URL stored, the one from the top level of the domain is taken over. The
    // build number 42 becomes currentPlistVersion in the same way.
    EXPECT_EQ(written.value("qBackupDUrl").toString(), QStringLiteral("https://127.0.0.1:8443"));
    EXPECT_EQ(written.value("chunkSize").toLongLong(), 2048000);
    EXPECT_EQ(written.value("currentPlistVersion").toLongLong(), 42);
    EXPECT_TRUE(written.value("closedOk").toBool());
    // Not zero on the first run: chunks are sent with a size and a time limit.
    EXPECT_EQ(config->chunkSize(), 2048000);
    EXPECT_EQ(config->uploadTimeout(), 90);
    EXPECT_EQ(config->cachedSnapshotCursor(), 1);
    // The file now says true, but that is the default just written. This run found no stored mark
    // from an earlier close and reports false.
    EXPECT_FALSE(config->lastClosedOk());
    EXPECT_EQ(config->specPaths(), (QStringList{"hipaa", "mpbak"}));
    // The domain also holds the account info with its token, so neither group nor others may read
    // the file.
    EXPECT_EQ(QFileInfo(domain().filePath()).permissions() & (QFile::ReadOther | QFile::ReadGroup), 0);
}

TEST_F(ConfigTest, StoredValuesAreMendedAndVersionStepsResetOnce)
{
    // One row of the table: what the sub-dictionary holds before loading, and a check that gets
    // both the loaded object and the sub-dictionary as loading left it.
    struct Case {
        const char* name;
        QVariantMap stored;
        std::function<void(const QNeoBackupDConfig&, const QVariantMap& written)> check;
    };
    const Case cases[] = {
        {"zero chunk size and time-out", {{"chunkSize", qint64(0)}, {"uploadTimeout", qint64(0)}},
         [](const QNeoBackupDConfig& c, const QVariantMap& w) {
             // The mended chunk size is written back too, not just used in memory.
             EXPECT_EQ(w.value("chunkSize").toLongLong(), 2048000);
             EXPECT_EQ(c.chunkSize(), 2048000);
             EXPECT_EQ(c.uploadTimeout(), 90);
         }},
        {"retired service URL", {{"qBackupDUrl", "https://vask.veltranic.com/api"}},
         [](const QNeoBackupDConfig&, const QVariantMap& w) {
             EXPECT_EQ(w.value("qBackupDUrl").toString(), QNeoBackupDConfig::kCurrentServiceUrl);
         }},
        {"version step resets base time and loop", {{"lastPlistVersion", qint64(1)}, {"baseTime", qint64(60)},
                                                    {"loopPathsInDevices", false}, {"currentPlistVersion", qint64(2)}},
         [](const QNeoBackupDConfig& c, const QVariantMap& w) {
             // Stored version 1 against current version 2 is a step, so 60 becomes 900 and the
             // loop flag turns true. Recording 2 as the last version keeps the next start from
             // resetting again.
             EXPECT_EQ(c.baseTime(), 900);
             EXPECT_TRUE(c.loopPathsInDevices());
             EXPECT_EQ(w.value("lastPlistVersion").toLongLong(), 2);
         }},
        {"same version keeps user values", {{"lastPlistVersion", qint64(2)}, {"baseTime", qint64(60)},
                                            {"loopPathsInDevices", false}, {"currentPlistVersion", qint64(2)}},
         [](const QNeoBackupDConfig& c, const QVariantMap&) {
             // Both versions are 2, so the user's 60 and false stay.
             EXPECT_EQ(c.baseTime(), 60);
             EXPECT_FALSE(c.loopPathsInDevices());
         }},
        {"override off ignores the special paths", {{"maxParallelUpload-override", false},
                                                   {"override-specpaths", QVariantList{"big"}},
                                                   {"override-upload", qint64(7)}},
         [](const QNeoBackupDConfig& c, const QVariantMap&) {
             // With the switch off, the stored 7 and "big" have no effect and the built-in values
             // apply.
             EXPECT_EQ(c.specPaths(), (QStringList{"hipaa", "mpbak"}));
             EXPECT_EQ(c.override_upload(), 2);
         }},
        {"override on adds them", {{"maxParallelUpload-override", true},
                                  {"override-specpaths", QVariantList{"big"}},
                                  {"override-upload", qint64(7)}},
         [](const QNeoBackupDConfig& c, const QVariantMap&) {
             // The user's paths come after the two built-in ones and do not replace them.
             EXPECT_EQ(c.specPaths(), (QStringList{"hipaa", "mpbak", "big"}));
             EXPECT_EQ(c.override_upload(), 7);
         }},
        {"clean close seen once", {{"closedOk", true}, {"backuppedPaths", QVariantMap{{"/a", "/a"}}}},
         [](const QNeoBackupDConfig& c, const QVariantMap& w) {
             // The mark is read and then cleared in the file at once. If this run ends without a
             // proper close, the next start finds false.
             EXPECT_TRUE(c.lastClosedOk());
             EXPECT_FALSE(w.value("closedOk").toBool());
             EXPECT_EQ(c.backuppedPaths(), (QVariantMap{{"/a", "/a"}}));
             // Defaults are also filled in key by key when a sub-dictionary already exists.
             EXPECT_EQ(w.value("maxParallelUpload").toLongLong(), 10);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The extra key sits beside the service's own sub-dictionary. Loading rewrites the domain
        // and must carry such foreign keys along.
        writeDomain({{kSub, c.stored}, {QStringLiteral("Main app key"), QStringLiteral("kept")}});
        const auto config = load();
        c.check(*config, sub());
        EXPECT_EQ(domain().value(QStringLiteral("Main app key")).toString(), QStringLiteral("kept"));
    }
}

TEST_F(ConfigTest, DamagedSubDictionaryIsRemovedAndDefaultsApply)
{
    writeDomain({{kSub, QStringLiteral("not a dictionary")}});
    const auto config = load();
    // The damaged entry is taken out and no defaults are written in its place by this load. The
    // getters still give working values.
    EXPECT_FALSE(domain().dictionary().contains(kSub));
    EXPECT_EQ(config->chunkSize(), 2048000);
    EXPECT_EQ(config->baseTime(), 900);
}

TEST_F(ConfigTest, CloseMarksACleanShutdownForTheNextRun)
{
    writeDomain({{kSub, QVariantMap{{"excludedPaths", QVariantList{"/x"}}}}});
    auto config = load();
    EXPECT_FALSE(sub().value("closedOk").toBool());
    config->setClosedOk(true);
    config->setCachedSnapshotCursor(57);
    config->saveSettings();
    // Has to be checked before the next load(), which clears the mark again.
    EXPECT_TRUE(sub().value("closedOk").toBool());
    EXPECT_EQ(sub().value("cachedSnapshotCursor").toLongLong(), 57);
    EXPECT_TRUE(load()->lastClosedOk());
    // A list that the test never set through the object survives saving and reloading.
    EXPECT_EQ(sub().value("excludedPaths").toStringList(), QStringList{"/x"});
}

TEST_F(ConfigTest, AStoredTokenKeepsPasswordsOutOfEveryRequest)
{
    writeDomain({{QNeoBackupDConfig::kAccountInfoKey,
                  QVariantMap{{"Quarn Token", "tok"}, {"Quarn Username", "u@x"}, {"uuid", "ID-1"}}}});
    // The password is there to be found, so a needless read would succeed and be counted.
    keychain.insert(QStringLiteral("u@x"), QStringLiteral("pw"));
    const auto config = load();
    // The caller's own entries are merged with the account, service and secret entries.
    const QVariantMap parameters = config->parametersWithObjectsAndKeys({{"path", "/a"}});
    EXPECT_EQ(parameters.value("auth_token").toString(), QStringLiteral("tok"));
    EXPECT_FALSE(parameters.contains("username"));
    EXPECT_FALSE(parameters.contains("password"));
    EXPECT_EQ(parameters.value("uuid").toString(), QStringLiteral("ID-1"));
    EXPECT_EQ(parameters.value("service").toString(), QStringLiteral("qbackupd"));
    EXPECT_EQ(parameters.value("secret").toString().size(), 32);
    EXPECT_EQ(parameters.value("path").toString(), QStringLiteral("/a"));
    EXPECT_TRUE(tokenRequests.isEmpty());
    EXPECT_EQ(passwordReads, 0);
}

TEST_F(ConfigTest, WithoutATokenThePasswordComesFromTheKeychainOnly)
{
    // The file and the keychain hold different passwords, so the value sent tells where it came
    // from.
    writeDomain({{QNeoBackupDConfig::kAccountInfoKey,
                  QVariantMap{{"Quarn Username", "u@x"}, {"Quarn Password", "from-the-file"}}},
                 {kSub, QVariantMap{{"qBackupDUrl", "https://127.0.0.1:8443"}}}});
    keychain.insert(QStringLiteral("u@x"), QStringLiteral("from-the-keychain"));
    const auto config = load();
    // The token request fails: the request goes out with user name and password.
    QVariantMap parameters = config->parametersWithObjectsAndKeys({});
    ASSERT_EQ(tokenRequests.size(), 1);
    EXPECT_EQ(tokenRequests[0].value("password").toString(), QStringLiteral("from-the-keychain"));
    EXPECT_EQ(requestedUrl, QUrl(QStringLiteral("https://127.0.0.1:8443")));
    EXPECT_EQ(parameters.value("password").toString(), QStringLiteral("from-the-keychain"));
    EXPECT_FALSE(parameters.contains("auth_token"));

    // Once the server answers, the token is used and kept.
    tokenReply = QVariantMap{{"authentication_token", "fresh"}};
    // No token was kept after the failure, so this call asks a second time. The answer is stored,
    // and the third call below leaves the count at two.
    parameters = config->parametersWithObjectsAndKeys({});
    EXPECT_EQ(parameters.value("auth_token").toString(), QStringLiteral("fresh"));
    EXPECT_FALSE(parameters.contains("password"));
    config->parametersWithObjectsAndKeys({});
    EXPECT_EQ(tokenRequests.size(), 2);
}

TEST_F(ConfigTest, MissingCredentialsAskForSignInOnceUntilTheGuardIsSetAgain)
{
    struct Case {
        const char* name;
        QVariant guard;
        bool asks;
    };
    // A missing guard behaves like true.
    for (const Case& c : {Case{"no guard", QVariant(), true}, Case{"guard true", true, true},
                          Case{"guard false", false, false}}) {
        SCOPED_TRACE(c.name);
        // The list belongs to the fixture and would otherwise carry posts over from the case
        // before.
        posted.clear();
        QVariantMap values{{QNeoBackupDConfig::kAccountInfoKey, QVariantMap{{"uuid", "ID"}}}};
        if (c.guard.isValid())
            values.insert(QNeoBackupDConfig::kReAuthKey, c.guard);
        writeDomain(values);
        const auto config = load();
        EXPECT_FALSE(config->username().has_value());
        EXPECT_FALSE(config->password().has_value());
        // Both getters lack what they need, yet one post goes out: the first clears the guard and
        // the second then stays silent. With the guard already false there is none.
        EXPECT_EQ(posted.size(), c.asks ? 1 : 0);
        EXPECT_FALSE(domain().value(QNeoBackupDConfig::kReAuthKey).toBool());
        // A missing user name appears as the word null.
        EXPECT_EQ(config->userAgent(), QStringLiteral("qbackup-xpc v5, user: null, uuid: ID"));
    }
}

TEST_F(ConfigTest, ApiUrlGetsTheSecurePortAndTheSecretCanBeConfigured)
{
    writeDomain({{kSub, QVariantMap{{"qBackupDUrl", "https://api.example.com"}}},
                 {QNeoBackupDConfig::kClientSecretKey, "0123456789abcdef0123456789abcdef"}});
    const auto config = load();
    // The stored address names no port, so 443 is filled in. A port given in the address, such as
    // 8443 further down, is kept.
    EXPECT_EQ(config->apiUrl(), QUrl(QStringLiteral("https://api.example.com:443")));
    EXPECT_EQ(config->apiPort(), 443);
    EXPECT_EQ(config->clientSecret(), QStringLiteral("0123456789abcdef0123456789abcdef"));

    // Changes the file behind the object's back. The address and the secret are cached separately:
    // clearCachedApiUrl renews the first, and reloadSettings is what renews the second.
    ASSERT_TRUE(domain().updateSubDictionary(kSub, [](QVariantMap& s) { s["qBackupDUrl"] = "https://h:8443"; }));
    ASSERT_TRUE(domain().setValue(QNeoBackupDConfig::kClientSecretKey, "fedcba9876543210fedcba9876543210"));
    EXPECT_EQ(config->apiUrl().port(), 443) << "cached until refreshed";
    EXPECT_EQ(config->parametersWithObjectsAndKeys({}).value("secret"), "0123456789abcdef0123456789abcdef")
        << "cached until reloaded";
    config->clearCachedApiUrl();
    EXPECT_EQ(config->apiUrl(), QUrl(QStringLiteral("https://h:8443")));
    config->reloadSettings();
    EXPECT_EQ(config->parametersWithObjectsAndKeys({}).value("secret"), "fedcba9876543210fedcba9876543210");
}

TEST_F(ConfigTest, SavedSetsSurviveADomainThatHadNoServiceSettings)
{
    auto config = load();   // no domain at all: an empty one is written
    config->setBackuppedPaths({{"/a", "/a"}});
    config->saveSettings();
    // Reads the file back into the same object, so the next check shows what was really stored.
    // The last line repeats it with a new object.
    config->reloadSettings();
    EXPECT_EQ(config->backuppedPaths(), (QVariantMap{{"/a", "/a"}}));
    EXPECT_EQ(load()->backuppedPaths(), (QVariantMap{{"/a", "/a"}}));
}
