// Finding the practice-data folders on a fixture volume.
#include "app/coordinator/QVPracticeData.h"
#include "app/coordinator/QVPracticeDataAccess.h"

#include "platform/values/PropertyList.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

namespace {

using platform::PropertyList;

// A temporary mount folder with one volume in it, named by the constants the search uses, and an
// empty databases folder. The folders are deleted with the object, so its paths are good only
// while it lives.
struct PracticeVolume {
    PracticeVolume()
    {
        volume = QDir(mounts.path()).filePath(QVPracticeData::kVolumeName);
        databases = QDir(volume).filePath(QVPracticeData::kDatabasesFolder);
        QDir().mkpath(databases);
    }

    // A preferences file in `folder` below the databases, modified at `modified`.
    QString writePreferences(const QString& folder, const QVariant& contents, const QDateTime& modified)
    {
        const QString dir = QDir(databases).filePath(folder);
        QDir().mkpath(dir);
        const QString path = QDir(dir).filePath(QVPracticeData::kPreferencesFileName);
        EXPECT_TRUE(PropertyList::writeFile(path, contents, PropertyList::Format::Xml));
        QFile file(path);
        // ReadWrite keeps the contents just written; WriteOnly alone would truncate the file. It
        // has to be open for its time to be set.
        EXPECT_TRUE(file.open(QIODevice::ReadWrite));
        // Comes after the writing, which would set the time to the present. The search picks the
        // newest preferences by this time.
        EXPECT_TRUE(file.setFileTime(modified, QFileDevice::FileModificationTime));
        return path;
    }

    QTemporaryDir mounts;
    QString volume;
    QString databases;
};

// One dictionary for each destination in the given order, so the last argument becomes the last
// backup.
QVariantMap backupsWith(const QStringList& destinations)
{
    QVariantList backups;
    for (const QString& destination : destinations)
        backups << QVariantMap{{"DestinationPath", destination}};
    return {{"Backups", backups}};
}

TEST(PracticeDataTest, FindsTheVolumeUnderTheMountFolders)
{
    PracticeVolume v;
    // The missing folder comes first to show that the search passes over it and goes on to the
    // next.
    EXPECT_EQ(QVPracticeData::findVolume({"/nonexistent", v.mounts.path()}), std::optional(v.volume));
    EXPECT_EQ(QVPracticeData::findVolume({"/nonexistent"}), std::nullopt);
}

TEST(PracticeDataTest, TheNewestPreferencesNameTheLastBackupsDestinationAndTheAttachments)
{
    PracticeVolume v;
    const QDateTime now = QDateTime::currentDateTime();
    // The older file names a usable destination too, so choosing the wrong file would show as /old
    // in the answer.
    v.writePreferences("Old", backupsWith({"/old"}), now.addDays(-2));
    // Lies two folders down, so looking at direct subfolders alone would miss it. Of the three
    // destinations the last is taken and its path cleaned: /srv/Backups/./Daily/ becomes
    // /srv/Backups/Daily. The attachments folder is derived from where this file lies and is never
    // created here, so it is named without having to exist.
    const QString newest = v.writePreferences("Main/Practice", backupsWith({"/a", "/b", "/srv/Backups/./Daily/"}), now);
    const QVariantMap answer = QVPracticeData::macpracticePath(v.databases);
    EXPECT_EQ(answer.value(QVPracticeData::kInclusionsKey).toStringList(),
              (QStringList{"/srv/Backups/Daily", QFileInfo(newest).absolutePath() + "/Data/Attachments"}));
}

TEST(PracticeDataTest, DamagedOrIncompletePreferencesGiveNothing)
{
    // In turn: no backup list, an empty one, a backup without a destination, a destination that is
    // a number, and a list at the top level. Each must empty the whole answer, even the
    // attachments folder, which depends on the file's place alone.
    const QVariant cases[] = {
        QVariantMap{},
        QVariantMap{{"Backups", QVariantList{}}},
        QVariantMap{{"Backups", QVariantList{QVariantMap{{"Other", "x"}}}}},
        QVariantMap{{"Backups", QVariantList{QVariantMap{{"DestinationPath", 5}}}}},
        QVariantList{QVariant("not a dictionary")},
    };
    for (const QVariant& contents : cases) {
        // A new volume for each case, so that a file from an earlier case cannot be the one that
        // is found.
        PracticeVolume v;
        v.writePreferences("Main", contents, QDateTime::currentDateTime());
        EXPECT_TRUE(QVPracticeData::macpracticePath(v.databases).isEmpty());
    }
    PracticeVolume empty;
    EXPECT_TRUE(QVPracticeData::macpracticePath(empty.databases).isEmpty());
    PracticeVolume corrupt;
    QDir().mkpath(corrupt.databases + "/Main");
    QFile file(corrupt.databases + "/Main/" + QVPracticeData::kPreferencesFileName);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // Breaks off inside the XML declaration, so it cannot be parsed. It is written by hand because
    // writePreferences() produces well-formed files.
    file.write("<?xml version");
    // Closing writes the buffered text to disk before the search reads the file.
    file.close();
    EXPECT_TRUE(QVPracticeData::macpracticePath(corrupt.databases).isEmpty());
}

TEST(PracticeDataTest, ParentsAreNearestFirstWithoutTheRoot)
{
    // The folder itself is not part of the result, so one directly below the root has no parents
    // to give.
    EXPECT_EQ(QVPracticeData::parentFolders("/Volumes/MacPracticeData/Backups/Daily"),
              (QStringList{"/Volumes/MacPracticeData/Backups", "/Volumes/MacPracticeData", "/Volumes"}));
    EXPECT_TRUE(QVPracticeData::parentFolders("/Volumes").isEmpty());
}

} // namespace

// The privileged helper gets each folder as a tree and each parent once, as
// separate arguments (no shell joins or splits them, blanks and all).
TEST(PracticeDataAccessTest, TheHelperGetsEachFolderAndParentAsItsOwnArgument)
{
    const QStringList folders{"/mnt/MacPracticeData/Back ups/Daily", "/mnt/MacPracticeData/Databases/Main/Data/Attachments"};
    // Collected with repeats: three parents from the first folder and five from the second, with
    // /mnt and /mnt/MacPracticeData in both. pkexecArguments() has to keep the first of each,
    // which makes six --traverse pairs out of eight.
    QStringList parents;
    for (const QString& folder : folders)
        parents << QVPracticeData::parentFolders(folder);
    EXPECT_EQ(QVPracticeDataAccess::pkexecArguments("/usr/libexec/helper", folders, parents),
              (QStringList{"/usr/libexec/helper", "--tree", folders[0], "--tree", folders[1],
                           "--traverse", "/mnt/MacPracticeData/Back ups", "--traverse", "/mnt/MacPracticeData",
                           "--traverse", "/mnt", "--traverse", "/mnt/MacPracticeData/Databases/Main/Data",
                           "--traverse", "/mnt/MacPracticeData/Databases/Main", "--traverse",
                           "/mnt/MacPracticeData/Databases"}));
}
