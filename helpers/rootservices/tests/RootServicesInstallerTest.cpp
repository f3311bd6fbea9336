/*
 * Runs the installer against a temporary folder that holds both a made-up prefix and an empty
 * system root, so the fixture tests need no root rights. SetUp() writes a source for each entry of
 * files(), a test may then spoil a source or plant a link, and install() returns the failures to
 * compare. The cases cover a full installation, a link at the destination, refused sources, a
 * failing reload and the package prefix.
 */
#include "helpers/rootservices/RootServicesInstaller.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

namespace {

QByteArray contentsOf(const QString& path)
{
    QFile file(path);
    // The placeholder differs from every expected content, so an unreadable file shows up as a
    // failed comparison.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// An installation prefix holding the service's root parts, and an empty system to install into.
class RootServicesInstallerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        for (const RootServicesInstaller::File& file : RootServicesInstaller::files())
            writeSource(file.source, "contents of " + file.source.toUtf8());
    }

    void writeSource(const QString& relative, const QByteArray& contents)
    {
        const QString path = prefix() + u'/' + relative;
        ASSERT_TRUE(QDir().mkpath(QFileInfo(path).path()));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(contents);
        // Closing flushes the contents. The mode is then set explicitly, because a umask of 002
        // would leave the file 0664 and isTrusted() refuses group-writable sources.
        file.close();
        ::chmod(QFile::encodeName(path).constData(), 0644);
    }

    QString prefix() const { return m_dir.filePath(QStringLiteral("prefix")); }
    QString system() const { return m_dir.filePath(QStringLiteral("system")); }
    QString installed(const RootServicesInstaller::File& file) const { return system() + file.destination; }

    QStringList install(QList<RootServicesInstaller::Reload> reloads = {})
    {
        // The current user stands in for root as owner. Folders above the temporary one pass
        // because root may own them too, and /tmp passes through its sticky bit.
        return RootServicesInstaller({prefix(), system(), ::getuid()}, std::move(reloads)).install();
    }

    QTemporaryDir m_dir;
};

TEST_F(RootServicesInstallerTest, PutsEveryFileInPlaceAndReloads)
{
    int reloads = 0;
    // The callback counts its calls and returns true, so it adds no failure.
    const QStringList failures = install({[&reloads](QString*) { return ++reloads > 0; }});
    EXPECT_TRUE(failures.isEmpty()) << failures.join(u'\n').toStdString();
    // The four destinations lie in four different folders, so one entry in each is the right
    // count. Hidden files are listed too because temporary names begin with a dot.
    for (const RootServicesInstaller::File& file : RootServicesInstaller::files()) {
        EXPECT_EQ(contentsOf(installed(file)), "contents of " + file.source.toUtf8());
        // Qt keeps one hex digit each for owner, current user, group and others, hence the mask
        // 0x7777. Mode 0644 reads as 0x6644 here, as the current user is also the owner.
        EXPECT_EQ(QFileInfo(installed(file)).permissions() & 0x7777,
                  QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser | QFile::ReadGroup
                      | QFile::ReadOther);
        // Nothing is left under a temporary name.
        EXPECT_EQ(QDir(QFileInfo(installed(file)).path()).entryList(QDir::Files | QDir::Hidden).size(), 1);
    }
    EXPECT_EQ(reloads, 1);
}

TEST_F(RootServicesInstallerTest, ALinkAtTheDestinationIsReplacedNotFollowed)
{
    const RootServicesInstaller::File unit = RootServicesInstaller::files().first();
    const QString elsewhere = m_dir.filePath(QStringLiteral("elsewhere"));
    QFile outside(elsewhere);
    ASSERT_TRUE(outside.open(QIODevice::WriteOnly));
    outside.write("keep");
    outside.close();
    // The installer would create this folder itself, but the link has to be there before it runs.
    ASSERT_TRUE(QDir().mkpath(QFileInfo(installed(unit)).path()));
    ASSERT_TRUE(QFile::link(elsewhere, installed(unit)));
    EXPECT_TRUE(install().isEmpty());
    // Writing through the link would have changed this file; the rename replaces the link itself
    // and leaves its target alone.
    EXPECT_EQ(contentsOf(elsewhere), "keep");
    EXPECT_FALSE(QFileInfo(installed(unit)).isSymLink());
    EXPECT_EQ(contentsOf(installed(unit)), "contents of " + unit.source.toUtf8());
}

// `spoil` is a plain function pointer, so the lambdas in the case list can't capture anything.
struct UntrustedCase {
    const char* name;
    // Changes the first source so that it cannot be trusted.
    void (*spoil)(const QString& source);
};

class UntrustedSourceTest : public RootServicesInstallerTest, public ::testing::WithParamInterface<UntrustedCase> {};

TEST_P(UntrustedSourceTest, IsRefusedAndTheOthersStillInstalled)
{
    const QList<RootServicesInstaller::File> files = RootServicesInstaller::files();
    // The first source is the only one below lib/; the others are below share/. Opening up its
    // folder therefore can't affect them, and exactly one failure is expected.
    GetParam().spoil(prefix() + u'/' + files.first().source);
    const QStringList failures = install();
    ASSERT_EQ(failures.size(), 1) << failures.join(u'\n').toStdString();
    EXPECT_FALSE(QFileInfo::exists(installed(files.first())));
    for (const RootServicesInstaller::File& file : files.mid(1))
        EXPECT_TRUE(QFileInfo::exists(installed(file))) << file.destination.toStdString();
}

// Mode 0666 fails on the file's own write bits, and 0777 on a folder without the sticky bit. The
// missing file fails already at lstat.
INSTANTIATE_TEST_SUITE_P(
    Cases, UntrustedSourceTest,
    ::testing::Values(
        UntrustedCase{"WritableByOthers", [](const QString& s) { ::chmod(QFile::encodeName(s).constData(), 0666); }},
        UntrustedCase{"InAFolderOthersMayWrite",
                      [](const QString& s) { ::chmod(QFile::encodeName(QFileInfo(s).path()).constData(), 0777); }},
        UntrustedCase{"ALink",
                      [](const QString& s) {
                          // The renamed file keeps its owner and mode and would pass by itself, so
                          // the refusal comes from the link alone.
                          QFile::rename(s, s + QStringLiteral(".real"));
                          QFile::link(s + QStringLiteral(".real"), s);
                      }},
        UntrustedCase{"Missing", [](const QString& s) { QFile::remove(s); }}),
    [](const ::testing::TestParamInfo<UntrustedCase>& info) { return std::string(info.param.name); });

TEST_F(RootServicesInstallerTest, AFailedReloadIsReported)
{
    const QStringList failures = install({[](QString* failure) {
        *failure = QStringLiteral("systemd could not reload its units");
        return false;
    }});
    // Comparing the whole list also shows that the files themselves were installed without a
    // failure.
    EXPECT_EQ(failures, QStringList{QStringLiteral("systemd could not reload its units")});
}

TEST(RootServicesInstaller, ThePackagesOwnPrefixNeedsNothing)
{
    int reloads = 0;
    // The destination root is empty, so these are real system paths; the early return in install()
    // is what keeps the test from copying anything, and it skips the reloads as well.
    const RootServicesInstaller installer({RootServicesInstaller::kPackagePrefix, QString(), 0},
                                          {[&reloads](QString*) { return ++reloads > 0; }});
    EXPECT_TRUE(installer.install().isEmpty());
    EXPECT_EQ(reloads, 0);
}

} // namespace
