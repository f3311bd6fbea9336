/*
 * Checks the path lists the delegate gives for backups: the standard exclusions of a home folder
 * and the selection kept in the backup settings. The delegate is asked directly, without
 * loadConfiguration(). One delegate serves all the selection cases while the settings change under
 * it, so the selection has to be read afresh at each call.
 */
#include "app/coordinator/QVNeoAppDelegate.h"

#include "core/util/StandardExclusions.h"
#include "platform/settings/SettingsDomain.h"
#include "platform/testsupport/TemporaryHome.h"

#include <gtest/gtest.h>

namespace {

class ExclusionsTest : public ::testing::Test {
protected:
    platform::testing::TemporaryHome home;
    QVSharedNeoData data;
    QVNeoAppDelegate delegate{[this] {
        QVNeoAppDelegate::Dependencies dependencies;
        dependencies.data = &data;
        return dependencies;
    }()};
    platform::SettingsDomain settings{platform::kQuarnDomain};
};

TEST_F(ExclusionsTest, HomeFolderGetsTheApplicationTableAndTheDataFolders)
{
    const QString h = home.path();
    const QStringList exclusions = delegate.getStandardExclusions(h, h);
    // The application table is expected at indices 0 to 36, so at least 37 entries must exist
    // before at(36) is read; the assertion ends the test otherwise.
    ASSERT_GE(exclusions.size(), 37);
    EXPECT_EQ(exclusions.first(), h + QStringLiteral("/.RubyMine80"));
    EXPECT_EQ(exclusions.at(36), h + QStringLiteral("/.zoomus"));
    EXPECT_TRUE(exclusions.contains(h + QStringLiteral("/.local/share")));
    EXPECT_TRUE(exclusions.contains(h + QStringLiteral("/.cache")));
    EXPECT_TRUE(delegate.getStandardExclusions(QStringLiteral("/"), QStringLiteral("/")).isEmpty());
}

TEST_F(ExclusionsTest, SelectionIsReadFromTheBackupSettings)
{
    struct Case {
        const char* name;
        QVariant backup;
        QStringList excluded;
        bool hasPaths;
    };
    // The deleting list counts only beside excludedPaths; alone it gives nothing. A value of the
    // wrong kind reads as absent, both inside the dictionary and in place of it.
    const Case cases[] = {
        {"both lists", QVariantMap{{"excludedPaths", QStringList{"/a"}}, {"deletingExcludedPaths", QStringList{"/b"}},
                                   {"backuppedPaths", QVariantMap{{"/h", QVariantMap()}}}},
         {"/a", "/b"}, true},
        {"only the deleting list", QVariantMap{{"deletingExcludedPaths", QStringList{"/b"}}}, {}, false},
        {"not lists", QVariantMap{{"excludedPaths", "x"}, {"backuppedPaths", QStringList{"/h"}}}, {}, false},
        {"no backup settings", QVariant(), {}, false},
        {"backup settings of another kind", QStringLiteral("x"), {}, false},
    };
    for (const Case& c : cases) {
        // Overwrites the whole QBackupD value, so no list from the previous case is left.
        ASSERT_TRUE(settings.setValue(QStringLiteral("QBackupD"), c.backup));
        EXPECT_EQ(delegate.excludedBackupPaths(), c.excluded) << c.name;
        EXPECT_EQ(delegate.backuppedPaths().has_value(), c.hasPaths) << c.name;
    }
}

} // namespace
