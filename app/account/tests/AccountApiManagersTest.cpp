/*
 * Checks how the account managers turn settings and account data into endpoints, user agents and
 * credentials. Each fixture test arranges the shared data or settings, builds the API with makeApi
 * and then looks at the managers or at the requests the scripted service has seen. Changes made
 * after makeApi show which values are read anew on each call and which need setupApiManagers to
 * run again.
 */
#include "app/account/QVAccountApiManagers.h"
#include "app/account/QVAccountSettings.h"
#include "app/account/tests/AccountFixture.h"

namespace {

using Managers = AccountFixture;

TEST(AccountPortRule, HostAndPortOfTheAddress)
{
    struct Case {
        const char* address;
        const char* host;
        int port;
    };
    for (const Case& c : {Case{"https://api.test", "api.test", 443}, Case{"https://api.test:8443/v1", "api.test", 8443},
                          // No address switches TLS off: an "http://" one is reached over HTTPS too.
                          Case{"http://api.test", "api.test", 443}, Case{"http://api.test:8080", "api.test", 8080}}) {
        const auto endpoint = QVAccountApiManagers::endpointOf(QUrl(QString::fromLatin1(c.address)));
        ASSERT_TRUE(endpoint) << c.address;
        EXPECT_EQ(endpoint->host, QString::fromLatin1(c.host)) << c.address;
        EXPECT_EQ(endpoint->port, c.port) << c.address;
    }
    // None of these yields a host. "api.test" without a scheme is parsed by QUrl as a path.
    for (const char* address : {"", "api.test", "https://"})
        EXPECT_FALSE(QVAccountApiManagers::endpointOf(QUrl(QString::fromLatin1(address)))) << address;
}

// Both the setting and the address ask for plain HTTP, yet the two requests must leave over HTTPS.
// They go to different hosts, so both managers are covered.
TEST_F(Managers, EveryRequestIsHttpsWhateverTheUseSSLSettingSays)
{
    accountsettings::domain().setValue(accountsettings::kUseSSLKey, false);
    data.setInfoApiUrl(QUrl(QStringLiteral("http://api.test")));
    makeApi();
    goOnline();
    api->registerAccessAndUpdate();
    api->checkDevicePresence();
    const QList<ScriptedAccountService::Seen> seen = service.requests();
    ASSERT_EQ(seen.size(), 2);
    EXPECT_EQ(seen[0].url.toString(), QStringLiteral("https://api.test:443/api/2/qss/register_access_and_update"));
    EXPECT_EQ(seen[1].url.toString(), QStringLiteral("https://presence.test:443/api/2/user_device_presence"));
}

TEST_F(Managers, UserAgentNamesTheUserOnlyWhenOneIsKnown)
{
    makeApi();
    EXPECT_EQ(api->managers().userAgent(), data.vaskVersion() + QStringLiteral(" - tester"));
    EXPECT_EQ(api->managers().apiManager()->userAgent(), api->managers().userAgent());
    // Replaces the whole account data, so the user name is gone; the managers are set up again to
    // take that in.
    data.setAccountInfo({{QStringLiteral("uuid"), kDevice}});
    api->managers().setupApiManagers();
    EXPECT_TRUE(api->managers().apiManager()->userAgent().isEmpty());
    EXPECT_EQ(api->managers().credentialParameters().value(QStringLiteral("username")), QString());
}

TEST_F(Managers, CredentialsCarryTheTokenAndNoPasswordOnceThereIsOne)
{
    makeApi();
    const QVariantMap parameters = api->managers().credentialParameters();
    EXPECT_EQ(parameters.value(QStringLiteral("auth_token")), kToken);
    EXPECT_FALSE(parameters.contains(QStringLiteral("password")));
    EXPECT_EQ(parameters.value(QStringLiteral("uuid")), kDevice);
    EXPECT_EQ(parameters.value(QStringLiteral("secret")).toString().size(), 32);
    // With a token at hand the keychain must not even be asked.
    EXPECT_TRUE(keychainQueries->isEmpty());
}

TEST_F(Managers, WithoutTokenThePasswordComesFromThisUsersKeychainItem)
{
    data.updateAccountInfo([](QVariantMap& info) { info.remove(QStringLiteral("Quarn Token")); });
    makeApi();
    EXPECT_EQ(api->managers().credentialParameters().value(QStringLiteral("password")), kPassword);
    // Checked before the user changes, since the next lookup may add a query of its own.
    EXPECT_EQ(*keychainQueries, QStringList{kUser});

    // Another user's item is never taken.
    data.updateAccountInfo([](QVariantMap& info) { info.insert(QStringLiteral("Quarn Username"), QStringLiteral("other")); });
    EXPECT_EQ(api->managers().credentialParameters().value(QStringLiteral("password")), QString());
}

TEST_F(Managers, ClientSecretIsASetting)
{
    makeApi();
    // Set after makeApi, so the test also shows that the secret is read when the parameters are
    // built.
    accountsettings::domain().setValue(accountsettings::kClientSecretKey, QStringLiteral("0123456789abcdef0123456789abcdef"));
    EXPECT_EQ(api->managers().credentialParameters().value(QStringLiteral("secret")),
              QStringLiteral("0123456789abcdef0123456789abcdef"));
}

} // namespace
