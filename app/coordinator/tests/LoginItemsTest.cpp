/*
 * Checks the autostart entry that starts the program at login: adding, finding and removing it,
 * how the program path is written on its Exec line, and whether the result is a valid desktop
 * file. An entry belongs to one program path, and requests for another path must leave it alone.
 * The tests that write an entry do so below a temporary home, while the quoting test works on the
 * generated text.
 */
#include "app/coordinator/QVNeoLoginItems.h"

#include "platform/testsupport/TemporaryHome.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

namespace {

QByteArray contents(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

TEST(LoginItems, AddIsIdempotentAndRemoveTakesOnlyOurEntry)
{
    platform::testing::TemporaryHome home;
    const QString program = QStringLiteral("/opt/quarn/bin/quarndrive-vask");
    QVNeoLoginItems items(program);
    EXPECT_FALSE(items.loginItemForURL(program));
    EXPECT_TRUE(items.removeLoginItem(program)) << "nothing to remove";
    ASSERT_TRUE(items.addLoginItem(program));
    const QString path = QVNeoLoginItems::entryPath();
    EXPECT_EQ(path, home.filePath(".config/autostart/com.veltranic.QuarnDrive-Vask.desktop"));
    // The entry is private to its owner: neither read bit may be set.
    EXPECT_EQ(QFileInfo(path).permissions() & (QFile::ReadOther | QFile::ReadGroup), 0);
    // Kept for comparison after the second add, which must succeed without changing the contents.
    const QByteArray first = contents(path);
    EXPECT_TRUE(items.addLoginItem(program));
    EXPECT_EQ(contents(path), first);
    EXPECT_EQ(items.loginItemForURL(program), path);

    EXPECT_FALSE(items.loginItemForURL(QStringLiteral("/elsewhere/quarndrive-vask")));
    // Having nothing to remove counts as success, so only the file check that follows shows that
    // the entry was spared.
    EXPECT_TRUE(items.removeLoginItem(QStringLiteral("/elsewhere/quarndrive-vask")));
    EXPECT_TRUE(QFileInfo::exists(path)) << "an entry for another program is not ours to remove";
    EXPECT_TRUE(items.removeLoginItem(program));
    EXPECT_FALSE(QFileInfo::exists(path));
}

TEST(LoginItems, ProgramPathsWithReservedCharactersAreQuoted)
{
    struct Case {
        QString program;
        QString exec;
    };
    // A blank puts the path in quotes. A percent sign is doubled, because a single one starts a
    // field code in Exec. In the last case the dollar sign and the quote each get a backslash for
    // the quoting, and that backslash is doubled again by the escaping of desktop file strings, so
    // the file has two before each.
    const Case cases[] = {
        {"/usr/bin/quarndrive-vask", "Exec=/usr/bin/quarndrive-vask"},
        {"/home/a b/bin/q", "Exec=\"/home/a b/bin/q\""},
        {"/x/100%/q", "Exec=/x/100%%/q"},
        {"/x/$HOME\"/q", "Exec=\"/x/\\\\$HOME\\\\\"/q\""},
    };
    // The newline belongs to the match, so extra text after the expected command fails.
    for (const Case& c : cases)
        EXPECT_TRUE(QVNeoLoginItems::entryText(c.program).contains(c.exec + u'\n')) << c.program.toStdString();
}

TEST(LoginItems, EntryIsAValidDesktopFile)
{
    const QString validator = QStandardPaths::findExecutable(QStringLiteral("desktop-file-validate"));
    if (validator.isEmpty())
        GTEST_SKIP() << "desktop-file-validate is not installed (package desktop-file-utils)";
    platform::testing::TemporaryHome home;
    // The blank in the folder name makes the validator see a quoted Exec line.
    QVNeoLoginItems items(home.filePath("bin dir/quarndrive-vask"));
    ASSERT_TRUE(items.addLoginItem(items.mainBundleURL()));
    // QV_SOURCE_DIR has to name the source folder; when it is unset the path starts at /app.
    const QString shipped = QString::fromLocal8Bit(qgetenv("QV_SOURCE_DIR"))
                            + QStringLiteral("/app/coordinator/resources/com.veltranic.QuarnDrive-Vask.desktop");
    for (const QString& file : {QVNeoLoginItems::entryPath(), shipped}) {
        QProcess process;
        // The validator can print remarks and still exit with 0, so both output streams are read
        // together and must be empty.
        process.setProcessChannelMode(QProcess::MergedChannels);
        process.start(validator, {file});
        ASSERT_TRUE(process.waitForFinished(60000));
        const QByteArray output = process.readAll();
        EXPECT_EQ(process.exitCode(), 0) << file.toStdString() << ": " << output.toStdString();
        EXPECT_TRUE(output.trimmed().isEmpty()) << output.toStdString();
    }
}

} // namespace
