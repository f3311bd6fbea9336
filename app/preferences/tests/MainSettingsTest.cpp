/*
 * Checks how the main settings are loaded from and saved to a settings domain in a temporary home.
 * Each test starts from the same stored fixture, acts through QVMainSettings or directly on the
 * domain, and then compares the stored dictionaries. Comparing whole dictionaries also proves that
 * keys outside the edit, among them the service's own, stay as they were.
 */
#include "app/preferences/QVMainSettings.h"

#include "interfaces/BackupContract.h"
#include "interfaces/SettingsContract.h"
#include "platform/settings/SettingsDomain.h"
#include "platform/testsupport/TemporaryHome.h"

#include <gtest/gtest.h>

namespace {

using namespace settingscontract;

const QString kDefault = QStringLiteral("https://api.example.com:443");

class MainSettingsTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(domain.update([this](QVariantMap& d) { d = fixture; })); }

    // Members are built in this order: the temporary home exists before the domain is opened, and
    // settings receives a domain that is already built.
    platform::testing::TemporaryHome home;
    platform::SettingsDomain domain{platform::kQuarnDomain};
    QVMainSettings settings{domain, kDefault};
    // Has to stay above fixture, whose initializer copies it.
    const QVariantMap backupFixture = {
        {backupcontract::kBackuppedPathsKey, QVariantMap{{QStringLiteral("/home/u/a"), QStringLiteral("/home/u/a")}}},
        {kChunkSizeKey, qlonglong(2048000)},
        {kMaxParallelUploadKey, qlonglong(3)},
        {QStringLiteral("snapshotCursor"), QStringLiteral("c-41")}, // the service's own
    };
    const QVariantMap fixture = {
        {kApiUrlKey, QStringLiteral("https://old.example.com:443")},
        {kUseSSLKey, qlonglong(1)},
        {kDebugLogKey, qlonglong(0)},
        {QStringLiteral("FirstInstallation"), qlonglong(1)},
        {backupcontract::kSettingsKey, backupFixture},
    };
};

TEST_F(MainSettingsTest, GeneralSettingsSaveIntoTheDomain)
{
    EXPECT_EQ(settings.loadGeneral(), (QVMainSettings::General{QStringLiteral("https://old.example.com:443"), false}));
    EXPECT_EQ(settings.saveGeneral({QStringLiteral("new.example.com"), true}), QString());

    QVariantMap expected = fixture;
    expected.insert(kApiUrlKey, QStringLiteral("https://new.example.com:443"));
    expected.insert(kDebugLogKey, qlonglong(1));
    EXPECT_EQ(domain.dictionary(), expected);

    // Clearing the address is accepted and stores the default, not an empty string.
    EXPECT_EQ(settings.saveGeneral({QString(), false}), QString());
    EXPECT_EQ(domain.value(kApiUrlKey).toString(), kDefault);
}

TEST_F(MainSettingsTest, RefusedAddressWritesNothing)
{
    // The debug flag in the same call is valid, yet it must not be stored either: a refused
    // address stops the whole save.
    const QString problem = settings.saveGeneral({QStringLiteral("http://plain.example.com"), true});
    EXPECT_FALSE(problem.isEmpty());
    EXPECT_EQ(domain.dictionary(), fixture);
}

TEST_F(MainSettingsTest, MissingAddressShowsTheDefault)
{
    // A number in place of the text counts as no address.
    ASSERT_TRUE(domain.setValue(kApiUrlKey, qlonglong(7)));
    EXPECT_EQ(settings.loadGeneral().apiAddress, kDefault);
}

TEST_F(MainSettingsTest, ServiceDictionaryKeepsKeysWrittenElsewhere)
{
    // The service writes a key of its own while the window is open.
    ASSERT_TRUE(domain.updateSubDictionary(backupcontract::kSettingsKey,
                                           [](QVariantMap& d) { d.insert(QStringLiteral("cleanShutdown"), true); }));
    // Starts as false so that the true below must come from the call.
    bool changed = false;
    ASSERT_TRUE(settings.writeServiceSettings(backupcontract::kSettingsKey,
                                              {{kChunkSizeKey, qlonglong(4096000)}}, &changed));
    EXPECT_TRUE(changed);
    // The expected result is the old dictionary plus both writes, the service's and the window's;
    // writing back a copy read earlier would lose cleanShutdown.
    QVariantMap expected = backupFixture;
    expected.insert(kChunkSizeKey, qlonglong(4096000));
    expected.insert(QStringLiteral("cleanShutdown"), true);
    EXPECT_EQ(domain.subDictionary(backupcontract::kSettingsKey), expected);
    EXPECT_EQ(domain.value(kApiUrlKey), fixture.value(kApiUrlKey));
}

// The first row passes 2048000 as an int against a stored qlonglong, so equal numbers of different
// integer types are no change. A new key counts as a change even when its value is 0.
TEST_F(MainSettingsTest, ServiceRestartsOnlyForRealChanges)
{
    const struct {
        const char* name;
        QVariantMap edits;
        bool changed;
    } cases[] = {
        {"same values", {{kChunkSizeKey, 2048000}, {kMaxParallelUploadKey, qlonglong(3)}}, false},
        {"one value differs", {{kChunkSizeKey, qlonglong(2048000)}, {kMaxParallelUploadKey, qlonglong(4)}}, true},
        {"a key the service has not written", {{QStringLiteral("Gzip"), qlonglong(0)}}, true},
        {"nothing edited", {}, false},
    };
    for (const auto& c : cases) {
        // The row before may have written its edits, so each row starts again from the fixture.
        ASSERT_TRUE(domain.update([this](QVariantMap& d) { d = fixture; }));
        // Starts as the opposite of the expected answer, so the call must set it in both outcomes.
        bool changed = !c.changed;
        ASSERT_TRUE(settings.writeServiceSettings(backupcontract::kSettingsKey, c.edits, &changed)) << c.name;
        EXPECT_EQ(changed, c.changed) << c.name;
    }
}

} // namespace
