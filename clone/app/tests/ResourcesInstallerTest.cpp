// The start-up's install decision and the root install through pkexec, in a
// scratch folder with a fake pkexec that runs the helper it is given (as
// the real one would after the person authenticated) or refuses.
#include "clone/app/AQVResourcesInstaller.h"
#include "clone/app/CloneStartup.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <unistd.h>

using qvclone::app::AQVResourcesInstaller;
using qvclone::app::CloneStartup;

namespace {

// Writes the body as a shell script with mode 0755. Group and others get no write permission,
// which is the starting point that the test of a changeable helper departs from. A failed ASSERT
// leaves this function alone, not the test that called it.
void writeScript(const QString& path, const QByteArray& body)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("#!/bin/sh\n" + body);
    // Flushed and closed before anyone runs it: Linux refuses to execute a file that is still open
    // for writing.
    file.close();
    file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup
        | QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther);
}

// Each test gets its own folder with both scripts in place but no unit file, so it begins as a
// machine without the root parts. `recorded` plays the stored build number and lasts from one
// start() to the next within a test.
class ScratchInstall : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(scratch_.isValid());
        places_.pkexec = path("pkexec");
        places_.rootHelper = path("quarnrootservices");
        places_.serviceUnits = {path("lib/systemd/system/mirrorhost.service")};
        // The fake pkexec notes what it was asked to run, then runs it (or refuses with 126).
        writeScript(places_.pkexec, "printf '%s\\n' \"$@\" > \"" + path("pkexec-asked").toUtf8()
                + "\"\n[ -e \"" + path("refuse").toUtf8() + "\" ] && exit 126\nexec \"$@\"\n");
        // The helper lays out the service's unit where the installer looks for it.
        writeScript(places_.rootHelper, "mkdir -p \"" + path("lib/systemd/system").toUtf8() + "\" && touch \""
                + places_.serviceUnits.constFirst().toUtf8() + "\"\n");
    }

    QString path(const char* relative) const { return scratch_.filePath(QString::fromLatin1(relative)); }

    // Makes a new installer for each call, as a new start of the application would; what carries
    // over is the folder's content and `recorded`, which the two callbacks read and write.
    CloneStartup::Outcome start(qint64 carried)
    {
        const AQVResourcesInstaller installer(places_);
        return CloneStartup::installDaemons(
            installer, [this] { return recorded; }, [this](qint64 build) { recorded = build; }, carried);
    }

    QTemporaryDir scratch_;
    AQVResourcesInstaller::Places places_;
    qint64 recorded = 0;
};

} // namespace

TEST(ResourcesInstaller, TheRootPartsAreInstalledWhenMissingOrOlder)
{
    struct Case {
        bool installed;
        qint64 carried;
        qint64 recorded;
        bool install;
    };
    // A missing install is due whatever the numbers say, even with 1 carried and 5 recorded. With
    // the parts present the carried build must be greater: 2 over 1 installs, while 1 over 1 and 1
    // over 2 do not.
    const Case cases[] = {
        {false, 1, 0, true}, {false, 1, 5, true}, {true, 2, 1, true}, {true, 1, 1, false}, {true, 1, 2, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(AQVResourcesInstaller::needsRootInstall(c.installed, c.carried, c.recorded), c.install)
            << c.installed << " " << c.carried << " " << c.recorded;
}

TEST_F(ScratchInstall, AnAuthorisedInstallRunsTheHelperThroughPkexecAndIsRecordedAfterwards)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "the helper must be owned by root, as an installed one is";
    EXPECT_EQ(start(3), CloneStartup::Outcome::InstalledRootParts);
    EXPECT_EQ(recorded, 3);
    QFile asked(path("pkexec-asked"));
    ASSERT_TRUE(asked.open(QIODevice::ReadOnly));
    // The fake pkexec writes one argument per line, so this equality also shows that the helper
    // was given no arguments of its own.
    EXPECT_EQ(asked.readAll(), places_.rootHelper.toUtf8() + "\n");
    EXPECT_TRUE(QFile::exists(places_.serviceUnits.constFirst()));
    // Cleared so that the file's absence after the second start proves that pkexec was not called
    // again.
    QFile::remove(path("pkexec-asked"));
    // Installed and current: nothing is asked.
    EXPECT_EQ(start(3), CloneStartup::Outcome::Ready);
    EXPECT_FALSE(QFile::exists(path("pkexec-asked")));
}

TEST_F(ScratchInstall, ARefusedInstallRecordsNothingSoTheNextStartAsksAgain)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "the helper must be owned by root, as an installed one is";
    // Opening for writing creates the empty marker, and the temporary closes it at the end of the
    // statement. The fake pkexec then exits with 126 before it reaches the helper.
    QFile(path("refuse")).open(QIODevice::WriteOnly);
    EXPECT_EQ(start(3), CloneStartup::Outcome::RefusedRootParts);
    EXPECT_EQ(recorded, 0);
    EXPECT_FALSE(QFile::exists(places_.serviceUnits.constFirst()));
    QFile::remove(path("refuse"));
    // Build 3 again: with nothing recorded and no unit laid out, the same start now goes through.
    EXPECT_EQ(start(3), CloneStartup::Outcome::InstalledRootParts);
}

TEST_F(ScratchInstall, AHelperOthersMayChangeIsNeverRunAsRoot)
{
    // Turns 0755 into 0757. The refusal has to come before pkexec is called, which the missing
    // note shows.
    QFile(places_.rootHelper).setPermissions(QFile(places_.rootHelper).permissions() | QFile::WriteOther);
    EXPECT_EQ(start(3), CloneStartup::Outcome::RefusedRootParts);
    EXPECT_FALSE(QFile::exists(path("pkexec-asked")));
    // A helper that is absent has an outcome of its own, apart from one that is present but unfit.
    QFile::remove(places_.rootHelper);
    EXPECT_EQ(start(3), CloneStartup::Outcome::NoRootHelper);
    EXPECT_EQ(recorded, 0);
}
