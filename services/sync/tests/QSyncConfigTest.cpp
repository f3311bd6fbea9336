/*
 * Checks how QSyncConfig reads, completes and writes back its stored settings, and what it hands
 * out as service address, credentials, request parameters and user agent. A test writes a whole
 * settings domain, builds a config over it with load(), and then looks at the config's own view,
 * at the stored sub-dictionary, or at both. The configs of one test share the domain, the fake
 * keychain and the token reply, so a second load() sees what the first one stored, as a restarted
 * service would. The fakes record token requests and notifications so that tests can count them.
 */
#include "services/sync/QSyncConfig.h"

#include "platform/settings/SettingsDomain.h"
#include "platform/testsupport/TemporaryHome.h"

#include <gtest/gtest.h>

namespace {

const QString kSub = QSyncConfig::kSubDictionaryKey;
const QString kAccount = QSyncConfig::kAccountInfoKey;

// A temporary home with the shared domain, and fakes for the keychain, the
// token request and the notifications.
class SyncConfigTest : public ::testing::Test {
protected:
    // Reads through the fixture's own domain object, not through the config, so a check on it is
    // about what was stored and not about what the config holds in memory.
    QVariantMap sub() const { return m_domain.subDictionary(kSub); }
    // Replaces the whole dictionary instead of merging into it, so no key of an earlier step or
    // table row survives into the next. A failed ASSERT leaves only this helper; the test itself
    // goes on.
    void writeDomain(const QVariantMap& values) { ASSERT_TRUE(m_domain.update([&](QVariantMap& d) { d = values; })); }

    // The three fakes capture the fixture, so a config must not outlive its test. The tests keep
    // to this by holding the pointer in a local or a temporary.
    std::unique_ptr<QSyncConfig> load()
    {
        QSyncConfig::Dependencies dependencies;
        // An account missing from the fake keychain gives an error and leaves *password as it was;
        // a known one fills it in and answers with a default Error, which means success.
        dependencies.readPassword = [this](const QString& account, QString* password) {
            if (!keychain.contains(account))
                return platform::Error(QStringLiteral("platform.keychain"), 1);
            *password = keychain.value(account);
            return platform::Error();
        };
        // Records the fields before answering. The reply is read at the time of the call, so a
        // test can set tokenReply between two requests; until it does, the request yields nothing.
        dependencies.requestAccountInfo = [this](const QUrl&, const QVariantMap& fields, const QString&) {
            tokenRequests << fields;
            return tokenReply;
        };
        dependencies.postNotification = [this](const QString& name) { posted << name; };
        return std::make_unique<QSyncConfig>(std::move(dependencies));
    }

    // Declared before the domain because members are built in this order: the temporary home is in
    // place before the domain object exists, and goes only after it.
    platform::testing::TemporaryHome home;
    platform::SettingsDomain m_domain{platform::kQuarnDomain};
    QHash<QString, QString> keychain;
    std::optional<QVariantMap> tokenReply;
    QList<QVariantMap> tokenRequests;
    QStringList posted;
};

} // namespace

TEST_F(SyncConfigTest, ADomainWithoutTheSubDictionaryGetsTheFourteenDefaults)
{
    // Only top-level keys, no sub-dictionary: the address and the build number 42 must find their
    // way into the new sub-dictionary as qSyncVaskDUrl and currentPlistVersion.
    writeDomain({{"VaskAPIURL", "https://127.0.0.1:8443"}, {"Quarn Drive Vask Build Number", qint64(42)}});
    const auto config = load();
    const QVariantMap written = sub();
    // The exact count also catches a default that was added or dropped without being named below.
    EXPECT_EQ(written.size(), 14);
    EXPECT_EQ(written.value("qSyncVaskDUrl").toString(), "https://127.0.0.1:8443");
    EXPECT_EQ(written.value("chunkSize").toLongLong(), 2048000);
    EXPECT_EQ(written.value("currentPlistVersion").toLongLong(), 42);
    EXPECT_EQ(written.value("conflictResolutionMode").toString(), "kQVUnHandled");
    // The engine takes 0 for its own default until the next start reads the stored size.
    EXPECT_EQ(config->settings().chunkSize, 0u);
    EXPECT_EQ(config->settings().maxParallelUpload, 4);
    EXPECT_EQ(config->settings().maxParallelDownload, 10);
    // This load finds the sub-dictionary the first one wrote, and so takes the stored 2048000
    // instead of 0.
    EXPECT_EQ(load()->settings().chunkSize, 2048000u);
}

TEST_F(SyncConfigTest, StoredValuesTable)
{
    // Each row gives the sub-dictionary as stored before the load; its check gets the settings in
    // memory and the sub-dictionary as the load left it.
    struct Case {
        const char* name;
        QVariantMap stored;
        std::function<void(const QSyncConfig::Settings&, const QVariantMap& written)> check;
    };
    const Case cases[] = {
        {"missing keys get their defaults", {},
         [](const QSyncConfig::Settings& s, const QVariantMap& w) {
             // The sub-dictionary is present but empty here. Unlike an absent one, it yields the
             // chunk size 2048000 in memory on this very load, not on the next.
             for (const char* key : {"UseSSL", "Resumable", "Gzip", "conflictResolutionMode", "cachedSnapshotCursor",
                                     "closedOk", "kQVBackup", "maxParallelUpload", "maxParallelDownload", "chunkSize"})
                 EXPECT_TRUE(w.contains(key)) << key;
             EXPECT_TRUE(w.value("UseSSL").toBool());
             EXPECT_FALSE(w.value("Gzip").toBool());
             EXPECT_EQ(w.value("maxParallelDownload").toLongLong(), 10);
             EXPECT_EQ(s.chunkSize, 2048000u);
             EXPECT_EQ(s.conflictResolutionMode, QString("kQVUnHandled"));
         }},
        {"chunk size 0", {{"chunkSize", qint64(0)}},
         [](const QSyncConfig::Settings& s, const QVariantMap& w) {
             // A stored 0 counts as missing: it is replaced both in the store and in memory.
             EXPECT_EQ(w.value("chunkSize").toLongLong(), 2048000);
             EXPECT_EQ(s.chunkSize, 2048000u);
         }},
        {"wrong types", {{"UseSSL", "no"}, {"maxParallelUpload", "many"}, {"chunkSize", "big"},
                         {"conflictResolutionMode", qint64(3)}, {"localSyncPaths", "x"}, {"cachedSnapshotCursor", "7"}},
         [](const QSyncConfig::Settings& s, const QVariantMap&) {
             // A value of the wrong type is not converted, and what takes its place differs by
             // key: useSSL and the upload limit fall back to true and 4, the chunk size becomes 0
             // and not 2048000, the conflict mode is left unset, and the string "7" gives the
             // cursor 0.
             EXPECT_TRUE(s.useSSL);
             EXPECT_EQ(s.maxParallelUpload, 4);
             EXPECT_EQ(s.chunkSize, 0u);
             EXPECT_EQ(s.conflictResolutionMode, std::nullopt);
             EXPECT_TRUE(s.localSyncPaths.isEmpty());
             EXPECT_EQ(s.cachedSnapshotCursor, 0);
         }},
        {"a former service address", {{"qSyncVaskDUrl", "https://vask.veltranic.com/api"}},
         [](const QSyncConfig::Settings&, const QVariantMap& w) {
             // The replacement is checked in the store, so the old address is gone for later
             // starts too.
             EXPECT_EQ(w.value("qSyncVaskDUrl").toString(), QSyncConfig::kDefaultApiUrl);
         }},
        {"another address stays", {{"qSyncVaskDUrl", "https://127.0.0.1:9000"}},
         [](const QSyncConfig::Settings&, const QVariantMap& w) {
             EXPECT_EQ(w.value("qSyncVaskDUrl").toString(), "https://127.0.0.1:9000");
         }},
        {"clean close of the previous run", {{"closedOk", true}, {"localSyncPaths", QVariantMap{{"/r", "/l"}}}},
         [](const QSyncConfig::Settings& s, const QVariantMap& w) {
             // The load moves the stored mark to lastClosedOk and clears closedOk in memory and in
             // the store. A run that ends without setting it again therefore reads as not cleanly
             // closed at the next start.
             EXPECT_TRUE(s.lastClosedOk);
             EXPECT_FALSE(s.closedOk);
             EXPECT_FALSE(w.value("closedOk").toBool());
             EXPECT_EQ(s.localSyncPaths.value("/r").toString(), "/l");
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        writeDomain({{kSub, c.stored}, {"VaskAPIURL", "https://h"}});
        const auto config = load();
        // sub() has to be read after load(), since loading is what writes the repaired values.
        c.check(config->settings(), sub());
    }
}

TEST_F(SyncConfigTest, ADamagedSubDictionaryIsDroppedAndSavesKeepTheSyncFolders)
{
    writeDomain({{kSub, "not a dictionary"}, {"DebugLog", true}});
    auto config = load();
    // The unusable value is removed and no defaults are written in its place, which is also why
    // the conflict mode below is unset. The top-level DebugLog beside it is still read.
    EXPECT_FALSE(m_domain.dictionary().contains(kSub));
    EXPECT_TRUE(config->settings().debugLog);
    EXPECT_EQ(config->settings().conflictResolutionMode, std::nullopt);
    // Saving creates the sub-dictionary again, although the load had just dropped it.
    config->changeAndSave([](QSyncConfig::Settings& s) { s.localSyncPaths.insert("/r", "/l"); });
    EXPECT_EQ(sub().value("localSyncPaths").toMap().value("/r").toString(), "/l");
}

TEST_F(SyncConfigTest, DebugLogIsTheTopLevelKeyOnly)
{
    // The flag sits inside the sub-dictionary here, where it must have no effect; the test above
    // shows the top-level one being read.
    writeDomain({{kSub, QVariantMap{{"DebugLog", true}}}});
    EXPECT_FALSE(load()->settings().debugLog);
}

TEST_F(SyncConfigTest, AddressesTable)
{
    struct Case {
        QString stored;
        bool useSSL;
        QString url;
    };
    // With SSL on, an address without a port gets 443 spelled out, and one with a port keeps it.
    // With SSL off the address stays as stored.
    const Case cases[] = {
        {"https://h.example", true, "https://h.example:443"},
        {"https://h.example", false, "https://h.example"},
        {"https://h.example:8443", true, "https://h.example:8443"},
    };
    for (const Case& c : cases) {
        writeDomain({{kSub, QVariantMap{{"qSyncVaskDUrl", c.stored}, {"UseSSL", c.useSSL}}}});
        EXPECT_EQ(load()->apiURL().toString(), c.url) << qPrintable(c.stored);
    }
}

TEST_F(SyncConfigTest, TheReAuthenticationRequestGoesOutOnceUntilTheGateOpensAgain)
{
    // The account has a password in the settings but no user name, and the keychain is empty, so
    // there are no usable credentials. The flag set to true is the open gate.
    writeDomain({{"Quarn ReAuth", true}, {kAccount, QVariantMap{{"Quarn Password", "from the file"}}}});
    auto config = load();
    EXPECT_EQ(config->password(), std::nullopt) << "never taken from a settings file";
    EXPECT_EQ(config->username(), std::nullopt);
    // Two questions without an answer, password() and username(), but one notification: the first
    // closes the gate and the second finds it closed.
    EXPECT_EQ(posted, QStringList{"kQuarnReAuthentication"});
    EXPECT_FALSE(m_domain.value("Quarn ReAuth").toBool());
    // Closing the gate stores false under the key; it does not remove the key.
    EXPECT_TRUE(m_domain.dictionary().contains("Quarn ReAuth"));

    // Set from outside on a config that is already loaded. The second notification shows that the
    // flag is read when it is needed and not remembered from the load.
    ASSERT_TRUE(m_domain.setValue("Quarn ReAuth", true));
    EXPECT_EQ(config->username(), std::nullopt);
    EXPECT_EQ(posted.size(), 2);
}

TEST_F(SyncConfigTest, ParametersCarryTheTokenOrElseTheKeychainPassword)
{
    writeDomain({{kAccount, QVariantMap{{"Quarn Token", "tok"}, {"Quarn Username", "ann"}, {"uuid", "dev-1"}}}});
    // With a stored token the request carries the token alone; user name and password stay out of
    // it.
    const QVariantMap withToken = load()->parametersWithObjectsAndKeys({{"filepath", "/a"}});
    EXPECT_EQ(withToken.value("auth_token").toString(), "tok");
    EXPECT_FALSE(withToken.contains("username"));
    EXPECT_FALSE(withToken.contains("password"));
    EXPECT_EQ(withToken.value("uuid").toString(), "dev-1");
    EXPECT_EQ(withToken.value("service").toString(), "qdisk");
    EXPECT_EQ(withToken.value("filepath").toString(), "/a");
    EXPECT_FALSE(withToken.value("secret").toString().isEmpty());

    // No token now, so the keychain password goes into a token request. tokenReply is still unset,
    // and the parameters fall back to user name and password.
    writeDomain({{kAccount, QVariantMap{{"Quarn Username", "ann"}}}});
    keychain.insert("ann", "pw");
    const QVariantMap withoutToken = load()->parametersWithObjectsAndKeys({});
    // Exactly one request so far, which also proves that the stored token above caused none.
    ASSERT_EQ(tokenRequests.size(), 1);
    EXPECT_EQ(tokenRequests.first().value("password").toString(), "pw");
    EXPECT_EQ(withoutToken.value("username").toString(), "ann");
    EXPECT_EQ(withoutToken.value("password").toString(), "pw");

    // The reply names the token authentication_token, while the parameters carry it as auth_token.
    tokenReply = QVariantMap{{"authentication_token", "new"}};
    EXPECT_EQ(load()->parametersWithObjectsAndKeys({}).value("auth_token").toString(), "new");
}

TEST_F(SyncConfigTest, TheUserAgentNamesNoUser)
{
    // A user name is stored so that it would show up if the agent string were built from the
    // account.
    writeDomain({{kAccount, QVariantMap{{"Quarn Username", "ann"}}}});
    const QString agent = load()->userAgent();
    EXPECT_TRUE(agent.startsWith("qsync-xpc ")) << qPrintable(agent);
    EXPECT_FALSE(agent.contains("ann"));
}

TEST_F(SyncConfigTest, ReloadAndSaveKeepWhatTheMainApplicationStored)
{
    writeDomain({{kSub, QVariantMap{{"localSyncPaths", QVariantMap{{"/r", "/l"}}}}}});
    auto config = load();
    // The domain changes behind a loaded config, which still holds the single folder pair from its
    // load.
    ASSERT_TRUE(m_domain.updateSubDictionary(kSub, [](QVariantMap& s) {
        s.insert("localSyncPaths", QVariantMap{{"/r", "/l"}, {"/r2", "/l2"}});
        s.insert("exclusionsSyncPaths", QStringList{"/r/x"});
    }));
    // Takes in the second folder pair before the save, so that what is written back does not come
    // from the older copy in memory.
    config->reload();
    config->change([](QSyncConfig::Settings& s) { s.closedOk = true; });
    config->save();
    EXPECT_EQ(sub().value("localSyncPaths").toMap().size(), 2);
    // This key was never set through the config, so the save has to leave foreign entries of the
    // sub-dictionary in place.
    EXPECT_EQ(sub().value("exclusionsSyncPaths").toStringList(), QStringList{"/r/x"});
    EXPECT_TRUE(sub().value("closedOk").toBool());
    // The closedOk saved above is what the next load reports as lastClosedOk.
    EXPECT_TRUE(load()->settings().lastClosedOk);
}
