/*
 * Tests the shared account, clean-up and version functions in a temporary home folder. Inputs are
 * placed in the settings domain, the application support folder or an os-release file, and the
 * effects are read back from there or from the returned values. Log lines are collected in a list
 * through a replaced sink, which shows whether a function reported trouble or stayed silent. The
 * keychain lookup and the host identifier are passed in as callables, so the tests decide what
 * they answer.
 */
#include "app/coordinator/QVShareNeoFunctions.h"

#include "platform/log/Log.h"
#include "platform/settings/SettingsDomain.h"
#include "platform/testsupport/TemporaryHome.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QUuid>

namespace {

// The sink is a plain function without a link to the fixture, so its lines are kept outside the
// class and cleared before each test.
QStringList printed;
void capture(const QString& line) { printed << line; }

class SharedFunctionsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        printed.clear();
        platform::log::setSink(capture);
    }
    // Detaches capture(), so that lines logged after the test do not land in the list.
    void TearDown() override { platform::log::setSink(nullptr); }

    void touch(const QString& relative)
    {
        const QString path = QDir(data.applicationSupportPath()).filePath(relative);
        QDir().mkpath(QFileInfo(path).path());
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    bool exists(const QString& relative)
    {
        return QFileInfo::exists(QDir(data.applicationSupportPath()).filePath(relative));
    }

    platform::testing::TemporaryHome home;
    QVSharedNeoData data;
    platform::SettingsDomain settings{platform::kQuarnDomain};
};

TEST_F(SharedFunctionsTest, UserAuthenticatedNeedsAUserAndAPasswordOrToken)
{
    struct Case {
        const char* name;
        QVariantMap stored;
        std::optional<QString> password; // none: the keychain has no item
        bool expected;
    };
    const QVariantMap user{{"Quarn Username", "u"}};
    QVariantMap withToken = user;
    withToken.insert("Quarn Token", "t");
    // The user name is present but empty: neither the token nor the password of that case makes up
    // for it.
    QVariantMap emptyUserWithToken{{"Quarn Username", ""}, {"Quarn Token", "t"}};
    const Case cases[] = {
        {"user and password", user, QStringLiteral("p"), true},
        {"user and empty password", user, QString(), false},
        {"user without keychain item", user, std::nullopt, false},
        {"user with token, no keychain item", withToken, std::nullopt, true},
        {"empty user", emptyUserWithToken, QStringLiteral("p"), false},
        {"nothing stored", {}, QStringLiteral("p"), false},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(settings.setValue(QVShareNeoFunctions::kAccountInfoKey, c.stored));
        QStringList askedFor;
        // Without an item the lookup returns an error and leaves the password alone. Otherwise it
        // fills in the password, which may be empty, and returns a default Error, meaning success.
        const auto reader = [&](const QString& account, QString* password) {
            askedFor << account;
            if (!c.password)
                return platform::Error{QStringLiteral("platform.keychain"), 1, QStringLiteral("not found")};
            *password = *c.password;
            return platform::Error{};
        };
        EXPECT_EQ(QVShareNeoFunctions::userAuthenticated(reader), c.expected) << c.name;
        // The loop also passes when the keychain was not asked at all. With an empty or missing
        // user name a lookup under that name would fail it, because the account would not be "u".
        for (const QString& account : askedFor)
            EXPECT_EQ(account, QStringLiteral("u")) << c.name;
    }
}

TEST_F(SharedFunctionsTest, SavedAccountInfoNeverHoldsThePassword)
{
    data.setAccountInfo({{"Quarn Username", "u"}, {"Quarn Password", "secret"}, {"uuid", "X"}});
    QVShareNeoFunctions::saveAccountInfo(data);
    // The stored copy loses the password, while the account info in memory has to keep it.
    EXPECT_EQ(settings.subDictionary(QVShareNeoFunctions::kAccountInfoKey),
              (QVariantMap{{"Quarn Username", "u"}, {"uuid", "X"}}));
    EXPECT_EQ(data.accountInfo().value("Quarn Password"), QStringLiteral("secret"));
}

TEST_F(SharedFunctionsTest, HostIdentifierFallsBackToOneKeptRandomIdentifier)
{
    QVShareNeoFunctions::getAndSetHostUUID(data, [] { return QStringLiteral("ABCD"); });
    EXPECT_EQ(data.accountInfo().value("uuid"), QStringLiteral("ABCD"));

    // Without a host identifier a random one takes over, although "ABCD" is already set. "ABCD" is
    // no UUID, so keeping it would fail the check below.
    QVShareNeoFunctions::getAndSetHostUUID(data, [] { return QString(); });
    const QString first = data.accountInfo().value("uuid").toString();
    EXPECT_FALSE(QUuid::fromString(first).isNull());
    EXPECT_EQ(first, first.toUpper());
    QVShareNeoFunctions::getAndSetHostUUID(data, [] { return QString(); });
    EXPECT_EQ(data.accountInfo().value("uuid"), first) << "the random identifier is kept";
}

TEST_F(SharedFunctionsTest, DatabaseWipeRemovesOnlyTheEngineDatabases)
{
    // Two .db files and a -wal companion, each in a db folder, have to go. The other three mark
    // the limits: another extension, a name with nothing before ".db", and a .db file outside a db
    // folder.
    for (const char* file : {"cache/a/db/snapshot.db", "cache/a/db/snapshot.db-wal", "cache/a/db/notes.txt",
                             "cache/b/db/other.db", "cache/b/db/.db", "cache/c/file.db"})
        touch(QString::fromLatin1(file));
    QVShareNeoFunctions::deleteAllDatabases(data);
    EXPECT_FALSE(exists("cache/a/db/snapshot.db"));
    EXPECT_FALSE(exists("cache/a/db/snapshot.db-wal"));
    EXPECT_FALSE(exists("cache/b/db/other.db"));
    EXPECT_TRUE(exists("cache/a/db/notes.txt"));
    EXPECT_TRUE(exists("cache/b/db/.db"));
    EXPECT_TRUE(exists("cache/c/file.db"));
    EXPECT_TRUE(printed.isEmpty());

    QVShareNeoFunctions::deleteCacheFolder(data);
    EXPECT_FALSE(exists("cache"));
    // Now the folder is gone and each function logs one line. The list holds just these two, so
    // the first round logged nothing.
    QVShareNeoFunctions::deleteAllDatabases(data);
    QVShareNeoFunctions::deleteCacheFolder(data);
    EXPECT_EQ(printed, (QStringList{"contents error", "Delete Cache Folder"}));
}

TEST_F(SharedFunctionsTest, SettingsWipeRemovesEveryKeyAndTheScheduleFile)
{
    ASSERT_TRUE(settings.setValue("VaskAPIURL", "https://h"));
    ASSERT_TRUE(settings.setValue("QBackupD", QVariantMap{{"a", 1}}));
    touch("vaskScheduleConfig.plist");
    QVShareNeoFunctions::deletePLists(data);
    EXPECT_TRUE(settings.dictionary().isEmpty());
    EXPECT_FALSE(exists("vaskScheduleConfig.plist"));
    // The second wipe finds neither keys nor file and has to stay silent.
    QVShareNeoFunctions::deletePLists(data);
    EXPECT_TRUE(printed.isEmpty());
}

TEST_F(SharedFunctionsTest, SystemVersionFromOsRelease)
{
    struct Case {
        QByteArray contents;
        QString expected;
    };
    // Up to three parts are read as numbers: "22.04" gives 22 and 4, the missing part counts as 0,
    // and the result is "22.4.0". A fourth part is dropped. Text that is not a number, or no
    // VERSION_ID at all, gives "0.0.0".
    const Case cases[] = {
        {"NAME=\"Debian\"\nVERSION_ID=\"12\"\n", "12.0.0"},
        {"VERSION_ID=22.04\n", "22.4.0"},
        {"VERSION_ID='13.6.7'\n", "13.6.7"},
        {"VERSION_ID=\"1.2.3.4\"\n", "1.2.3"},
        {"NAME=Arch\n", "0.0.0"},
        {"VERSION_ID=rolling\n", "0.0.0"},
    };
    const QString path = home.filePath("os-release");
    for (const Case& c : cases) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(c.contents);
        // Closed before the call, because the text may still sit in the buffer of QFile while the
        // function opens the path on its own.
        file.close();
        EXPECT_EQ(QVShareNeoFunctions::macOSVersion(path), c.expected) << c.contents.constData();
    }
    EXPECT_EQ(QVShareNeoFunctions::macOSVersion(home.filePath("missing")), QStringLiteral("0.0.0"));
}

} // namespace
