/*
 * Checks that the watch announces each version of a schedule file once when the file is replaced
 * as a whole.
 */
#include "agents/backup-scheduler/ScheduleFileWatch.h"

#include "platform/testsupport/TemporaryHome.h"

#include <QDir>
#include <QSaveFile>
#include <QSignalSpy>

#include <gtest/gtest.h>

namespace {

void replaceFile(const QString& path, const QByteArray& contents)
{
    // QSaveFile writes a temporary file and renames it over the path on commit, so a different
    // file sits at the path each time.
    QSaveFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(contents);
    ASSERT_TRUE(file.commit());
}

TEST(ScheduleFileWatch, AFileReplacedByARenameIsSeenOncePerVersion)
{
    platform::testing::TemporaryHome home;
    const QString path = home.filePath(QStringLiteral("support/schedule.plist"));
    ASSERT_TRUE(QDir().mkpath(home.filePath(QStringLiteral("support"))));
    ScheduleFileWatch watch(path);
    QSignalSpy changed(&watch, &ScheduleFileWatch::changed);

    replaceFile(path, "one");
    ASSERT_TRUE(changed.wait());
    watch.check(); // the same version again: nothing
    EXPECT_EQ(changed.count(), 1);

    // "two" is as long as "one", so size alone cannot tell the versions apart.
    replaceFile(path, "two");
    ASSERT_TRUE(changed.wait());
    EXPECT_EQ(changed.count(), 2);
}

} // namespace
