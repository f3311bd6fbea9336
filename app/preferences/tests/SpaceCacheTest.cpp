// Emptying the file-space cache through the preferences' services: only a
// cache inside this user's data or cache folders is ever removed.
#include "app/preferences/QVPreferencesBusServices.h"
#include "app/space/QSNeoSpaceSharedConfig.h"
#include "platform/paths/Paths.h"
#include "platform/testsupport/TemporaryHome.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTest>

namespace {

// Upper limit for the wait; an answer that comes sooner ends it at once.
constexpr int kAnswerLimitMs = 5000;

// Creates the folder with one file of 100 bytes, so a cache that is left alone has a size other
// than zero to report.
QString makeCache(const QString& folder)
{
    QDir().mkpath(folder);
    QFile file(QDir(folder).filePath(QStringLiteral("item.bin")));
    file.open(QIODevice::WriteOnly);
    file.write(QByteArray(100, 'x'));
    return folder;
}

TEST(SpaceCacheTest, OnlyACacheInsideTheUsersOwnFoldersIsEmptied)
{
    // Set up before the cases, whose folders are worked out from the user's data and cache paths.
    platform::testing::TemporaryHome home;
    struct Case {
        const char* name;
        QString folder;
        bool removed;
    };
    const Case cases[] = {
        {"in the data folder", platform::paths::applicationSupport() + QStringLiteral("/QSyncVaskD/Cache"), true},
        {"in the cache folder", platform::paths::caches() + QStringLiteral("/qsync/Cache"), true},
        {"elsewhere", home.filePath(QStringLiteral("Documents/Cache")), false},
    };
    for (const Case& c : cases) {
        const QString cache = makeCache(c.folder);
        QSNeoSpaceSharedConfig config([cache] { return cache; }, nullptr);
        QVPreferencesBusServices::Dependencies deps;
        deps.spaceConfig = [&config] { return &config; };
        QVPreferencesBusServices services(deps);
        // Stays empty until the callback runs, which keeps "no answer yet" apart from an answer of
        // 0 bytes.
        std::optional<quint64> left;
        services.cleanSpaceCache([&](quint64 bytes) { left = bytes; });
        // Waits while events are processed, so the answer may also arrive after cleanSpaceCache
        // has returned.
        ASSERT_TRUE(QTest::qWaitFor([&] { return left.has_value(); }, kAnswerLimitMs)) << c.name;
        EXPECT_EQ(QDir(cache).exists(), !c.removed) << c.name;
        // The callback answers in both cases: 0 after a removal, and the bytes still there when
        // the folder is refused.
        EXPECT_EQ(*left == 0, c.removed) << c.name;
    }
}

} // namespace
