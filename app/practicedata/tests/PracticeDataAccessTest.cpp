// The privileged practice-data step without privileges: its argument checks,
// and the ACL entries it adds on a folder tree the test owns.
#include "app/practicedata/AclGrant.h"
#include "app/practicedata/PracticeDataAccessRequest.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <acl/libacl.h>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sched.h>
#include <sys/acl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Fixed roots stand in for volumePaths(), so the cases depend neither on the account running the
// test nor on a mounted volume.
const QStringList kRoots{QStringLiteral("/media/ann/MacPracticeData"), QStringLiteral("/mnt/MacPracticeData")};

// No path here has to exist, because parse() looks only at the text. Each case checks both results
// together: a refusal must come with a reason, and an accepted request must leave the error empty.
TEST(PracticeDataAccessRequestTest, ArgumentsAreCheckedBeforeAnythingIsTouched)
{
    const QString daily = QStringLiteral("/media/ann/MacPracticeData/Backups/Daily");
    const QString attachments = QStringLiteral("/mnt/MacPracticeData/Databases/Main/Data/Attachments");
    struct Case {
        const char* name;
        QStringList arguments;
        bool accepted;
    } cases[] = {
        {"two trees and their parents",
         {"--tree", daily, "--tree", attachments, "--traverse", "/media/ann/MacPracticeData/Backups", "--traverse",
          "/media/ann", "--traverse", "/mnt"},
         true},
        {"one tree", {"--tree", daily}, true},
        {"no tree", {"--traverse", "/media"}, false},
        {"three trees", {"--tree", daily, "--tree", attachments, "--tree", daily + "/x"}, false},
        {"the volume itself", {"--tree", "/mnt/MacPracticeData"}, false},
        {"outside the volume", {"--tree", "/home/ann"}, false},
        {"a look-alike volume", {"--tree", "/mnt/MacPracticeDataX/Backups"}, false},
        {"climbing out", {"--tree", "/mnt/MacPracticeData/../../etc"}, false},
        {"a dot component", {"--tree", "/mnt/MacPracticeData/./Backups"}, false},
        {"a trailing slash", {"--tree", "/mnt/MacPracticeData/Backups/"}, false},
        {"a relative path", {"--tree", "mnt/MacPracticeData/Backups"}, false},
        {"a traverse that is no parent", {"--tree", daily, "--traverse", "/etc"}, false},
        {"a traverse below the tree", {"--tree", daily, "--traverse", daily + "/inner"}, false},
        {"the root as traverse", {"--tree", daily, "--traverse", "/"}, false},
        {"an unknown option", {"--tree", daily, "--chmod", "/mnt"}, false},
        {"an option without its folder", {"--tree"}, false},
        {"an option smuggled as a folder", {"--tree", "--traverse"}, false},
    };
    for (const Case& c : cases) {
        QString error;
        const auto request = PracticeDataAccessRequest::parse(c.arguments, kRoots, &error);
        EXPECT_EQ(request.has_value(), c.accepted) << c.name;
        EXPECT_EQ(error.isEmpty(), c.accepted) << c.name << ": " << qPrintable(error);
    }
}

// The permissions of `user`'s ACL entry on the path ("r-x", ...), "none" without one.
QString entryOf(const QString& path, uid_t user)
{
    // Reads the entry's own rights, without applying the mask. An entry can therefore show "r-x"
    // while the mask still cuts it down, which is why maskOf() is checked separately.
    acl_t acl = acl_get_file(QFile::encodeName(path).constData(), ACL_TYPE_ACCESS);
    QString found = QStringLiteral("none");
    acl_entry_t entry;
    // A null ACL ends the loop before the first entry, so a path that cannot be read also yields
    // "none".
    for (int which = ACL_FIRST_ENTRY; acl && acl_get_entry(acl, which, &entry) == 1; which = ACL_NEXT_ENTRY) {
        acl_tag_t tag;
        acl_get_tag_type(entry, &tag);
        // Only named user and group entries carry a qualifier, so it is fetched for ACL_USER
        // alone. It is an allocated copy that has to be freed on each turn.
        auto* qualifier = tag == ACL_USER ? static_cast<uid_t*>(acl_get_qualifier(entry)) : nullptr;
        if (qualifier && *qualifier == user) {
            acl_permset_t permissions;
            acl_get_permset(entry, &permissions);
            found = QString(acl_get_perm(permissions, ACL_READ) ? "r" : "-")
                    + (acl_get_perm(permissions, ACL_WRITE) ? "w" : "-")
                    + (acl_get_perm(permissions, ACL_EXECUTE) ? "x" : "-");
        }
        acl_free(qualifier);
    }
    acl_free(acl);
    return found;
}

// The ACL mask's permissions ("r--", ...), "none" without a mask.
QString maskOf(const QString& path)
{
    // A file with only the owner, group and other entries has no mask, so "none" is the normal
    // answer until a named entry is added.
    acl_t acl = acl_get_file(QFile::encodeName(path).constData(), ACL_TYPE_ACCESS);
    QString found = QStringLiteral("none");
    acl_entry_t entry;
    for (int which = ACL_FIRST_ENTRY; acl && acl_get_entry(acl, which, &entry) == 1; which = ACL_NEXT_ENTRY) {
        acl_tag_t tag;
        acl_permset_t permissions;
        // The continue still runs the loop's step to ACL_NEXT_ENTRY, so entries of other kinds are
        // passed over without ending the search.
        if (acl_get_tag_type(entry, &tag) != 0 || tag != ACL_MASK || acl_get_permset(entry, &permissions) != 0)
            continue;
        found = QString(acl_get_perm(permissions, ACL_READ) ? "r" : "-")
                + (acl_get_perm(permissions, ACL_WRITE) ? "w" : "-")
                + (acl_get_perm(permissions, ACL_EXECUTE) ? "x" : "-");
    }
    acl_free(acl);
    return found;
}

// Replaces the whole access ACL of the path with the one written in the text; entries the text
// leaves out are gone. False means that the text did not parse or the file system refused it.
bool setAcl(const QString& path, const QString& text)
{
    acl_t acl = acl_from_text(text.toLatin1().constData());
    const bool set = acl && acl_set_file(QFile::encodeName(path).constData(), ACL_TYPE_ACCESS, acl) == 0;
    acl_free(acl);
    return set;
}

// Looks at the "other" class only. Once a file has a mask, its group bits show that mask, so they
// may change with a grant although the group gains nothing.
mode_t othersBits(const QString& path)
{
    // Zeroed first because the result of lstat is not checked: a failed call then reads as no
    // rights.
    struct stat status {};
    ::lstat(QFile::encodeName(path).constData(), &status);
    return status.st_mode & S_IRWXO;
}

// Builds a small tree that the test's own user owns, which is enough to change its ACLs without
// privileges. "volume" plays the mounted volume, and "outside" holds what a grant must never
// reach.
class AclGrantTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A fatal failure or a skip in SetUp keeps the test body from running, so the tests can
        // rely on the tree being there.
        ASSERT_TRUE(root.isValid());
        for (const char* folder : {"volume/Backups/Daily/2024", "outside"})
            ASSERT_TRUE(QDir().mkpath(root.filePath(folder)));
        write("volume/Backups/Daily/db.bak", QFile::ReadOwner | QFile::WriteOwner);
        // The owner's execute bit is what sets this file apart from db.bak: the same grant must
        // end as "r-x" here and as "r--" there.
        write("volume/Backups/Daily/2024/run.sh", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        write("outside/secret", QFile::ReadOwner | QFile::WriteOwner);
        // A link out of the tree, and a folder reached only through a link.
        ASSERT_TRUE(QFile::link(root.filePath("outside"), root.filePath("volume/Backups/Daily/link")));
        // Through this link "linked/Daily" names the same folder as "volume/Backups/Daily", so a
        // refusal can only come from the link in the path.
        ASSERT_TRUE(QFile::link(root.filePath("volume/Backups"), root.filePath("linked")));
        if (acl_get_file(QFile::encodeName(root.path()).constData(), ACL_TYPE_ACCESS) == nullptr && errno == ENOTSUP)
            GTEST_SKIP() << "this file system keeps no ACLs";
    }

    // The ASSERT leaves only this helper, and needs it to return void. The permissions are set
    // last, replacing those the file was created with.
    void write(const char* relative, QFile::Permissions permissions)
    {
        QFile file(root.filePath(relative));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("data");
        file.close();
        file.setPermissions(permissions);
    }

    QString path(const char* relative) const { return root.filePath(relative); }

    // Deletes the whole tree when the fixture is destroyed.
    QTemporaryDir root;
    // Someone other than the test's own user.
    const uid_t user = ::getuid() + 4242;
    // A third user, who already has an entry on some items.
    const uid_t other = user + 1;
    // Members are initialised in the order they are declared, so `user` has to stay above both
    // `other` and `grant`.
    AclGrant grant{user};
};

// Grants the tree and then the passage through its parent, as main() does, and reads the entries
// back from both sides of the boundary.
TEST_F(AclGrantTest, TheTreeBecomesReadableForTheUserAloneAndLinksAreNotFollowed)
{
    const mode_t othersBefore = othersBits(path("volume/Backups/Daily/db.bak"));
    QString error;
    ASSERT_TRUE(grant.grantTree(path("volume/Backups/Daily"), &error)) << qPrintable(error);
    ASSERT_TRUE(grant.grantTraverse(path("volume/Backups"), &error)) << qPrintable(error);
    // Only what the two calls name, or what lies below the tree, may change. "volume" is a parent
    // too but was not passed to grantTraverse, so it stays at "none"; "outside" is reachable from
    // the tree only through the link.
    const QList<QPair<const char*, const char*>> expected = {
        {"volume/Backups/Daily", "r-x"},
        {"volume/Backups/Daily/2024", "r-x"},
        {"volume/Backups/Daily/db.bak", "r--"},
        {"volume/Backups/Daily/2024/run.sh", "r-x"},
        {"volume/Backups", "--x"},
        {"volume", "none"},
        {"outside", "none"},
        {"outside/secret", "none"},
    };
    for (const auto& [relative, permissions] : expected)
        EXPECT_EQ(entryOf(path(relative), user), QString::fromLatin1(permissions)) << relative;
    EXPECT_EQ(othersBits(path("volume/Backups/Daily/db.bak")), othersBefore) << "others gain nothing";
    // Granting again changes nothing and fails nothing.
    EXPECT_TRUE(grant.grantTree(path("volume/Backups/Daily"), &error)) << qPrintable(error);
    EXPECT_EQ(entryOf(path("volume/Backups/Daily/db.bak"), user), QStringLiteral("r--"));
}

// Covers a link in the middle of the path, a link as its last component, and a path that ends in a
// regular file.
TEST_F(AclGrantTest, AFolderReachedThroughALinkIsRefused)
{
    QString error;
    EXPECT_FALSE(grant.grantTree(path("linked/Daily"), &error));
    EXPECT_FALSE(grant.grantTraverse(path("linked"), &error));
    EXPECT_FALSE(grant.grantTree(path("volume/Backups/Daily/db.bak"), &error)) << "a file is no folder";
    // The entries are read at the real paths behind the links, where a followed link would have
    // left its mark.
    EXPECT_EQ(entryOf(path("volume/Backups/Daily"), user), QStringLiteral("none"));
    EXPECT_EQ(entryOf(path("volume/Backups"), user), QStringLiteral("none"));
}

// An entry the mask cut down stays cut down: the user's entry is added, and
// the mask raised only by a right nobody else holds; otherwise the item is
// left without access and the grant says so.
TEST_F(AclGrantTest, TheMaskNeverGivesAnotherEntryBackARightItDenied)
{
    // The start of the third user's entry; each case appends the rights that user holds.
    const QString otherEntry = QStringLiteral("user:%1:").arg(other);
    // Executable by its owner, so the grant wants execute as well as read on it.
    write("volume/Backups/Daily/tool.sh", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    struct Case {
        const char* item;
        QString acl;         // set before the grant
        const char* entry;   // the user's entry after it
        const char* mask;    // the mask after it
    };
    // For db.bak the mask already allows read and stays, so the third user's "rw-" remains cut to
    // "r--". For tool.sh the mask must rise from "---" to "r-x", and nobody else holds read or
    // execute, so nobody gains. The folder 2024 would need execute in the mask, which the third
    // user and the group both hold but are denied; raising it would hand that back, so the folder
    // is left as it was.
    const QList<Case> cases = {
        {"volume/Backups/Daily/db.bak", "user::rw-," + otherEntry + "rw-,group::r--,mask::r--,other::---", "r--", "r--"},
        {"volume/Backups/Daily/tool.sh", "user::rwx," + otherEntry + "-w-,group::---,mask::---,other::---", "r-x",
         "r-x"},
        {"volume/Backups/Daily/2024", "user::rwx," + otherEntry + "rwx,group::r-x,mask::r--,other::---", "none", "r--"},
    };
    // Without these starting ACLs the checks below would prove nothing, so a failure to set one
    // ends the test.
    for (const Case& c : cases)
        ASSERT_TRUE(setAcl(path(c.item), c.acl)) << c.item << " " << std::strerror(errno);
    QString error;
    // One refused item makes the whole call return false, even though the other items were
    // granted.
    EXPECT_FALSE(grant.grantTree(path("volume/Backups/Daily"), &error));
    EXPECT_TRUE(error.contains(path("volume/Backups/Daily/2024"))) << qPrintable(error);
    for (const Case& c : cases) {
        EXPECT_EQ(entryOf(path(c.item), user), QString::fromLatin1(c.entry)) << c.item;
        EXPECT_EQ(maskOf(path(c.item)), QString::fromLatin1(c.mask)) << c.item;
    }
    // What was granted elsewhere in the tree stays granted.
    EXPECT_EQ(entryOf(path("volume/Backups/Daily"), user), QStringLiteral("r-x"));
}

// An ACL belongs to the file and not to its name, so an entry added through Daily/secret would
// also appear on outside/secret. Passing over such a file is not a failure, unlike an item refused
// because of its mask: grantTree still returns true.
TEST_F(AclGrantTest, AFileWithASecondNameIsLeftAlone)
{
    ASSERT_EQ(::link(QFile::encodeName(path("outside/secret")).constData(),
                     QFile::encodeName(path("volume/Backups/Daily/secret")).constData()),
              0);
    QString error;
    ASSERT_TRUE(grant.grantTree(path("volume/Backups/Daily"), &error)) << qPrintable(error);
    EXPECT_EQ(entryOf(path("outside/secret"), user), QStringLiteral("none"));
    EXPECT_EQ(entryOf(path("volume/Backups/Daily/db.bak"), user), QStringLiteral("r--"));
}

// Runs in a child in a mount namespace of its own, so the mount goes with it:
// a file system mounted inside the volume is not walked. The child's exit
// code says how it went; its reasons go to standard error.
TEST_F(AclGrantTest, AFileSystemMountedInsideTheVolumeIsLeftAlone)
{
    // Two of these codes mean that the surroundings cannot support the test, and the parent turns
    // them into skips; kFailed is a real failure.
    enum ChildExit { kPassed = 0, kNoNamespace = 10, kNoAclsThere = 11, kFailed = 12 };
    const QString mountPoint = path("volume/Backups/Daily/mounted");
    ASSERT_TRUE(QDir().mkpath(mountPoint));
    // Empties the output buffers before the fork; otherwise parent and child could each write the
    // same pending text.
    std::fflush(nullptr);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The new namespace starts as a copy whose mounts may still be shared with the original.
        // Making them private, from "/" down, keeps the tmpfs below from showing up outside the
        // child, so this has to come before that mount.
        if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
            ::_exit(kNoNamespace);
        if (::mount("tmpfs", QFile::encodeName(mountPoint).constData(), "tmpfs", 0, "size=1m") != 0)
            ::_exit(kNoNamespace);
        const QString inside = mountPoint + QStringLiteral("/inside.txt");
        QFile file(inside);
        if (!file.open(QIODevice::WriteOnly) || file.write("x") != 1)
            ::_exit(kFailed);
        file.close();
        // Also a probe: a file system without ACL support refuses even this basic ACL. It holds no
        // named user, so an entry found later could only come from the grant.
        if (!setAcl(inside, QStringLiteral("user::rw-,group::r--,other::---")))
            ::_exit(kNoAclsThere);
        QString error;
        const bool granted = grant.grantTree(path("volume/Backups/Daily"), &error);
        // The grant must succeed as a whole, leave both the mount point and the file in it
        // untouched, and still reach db.bak beside them. Without that last check, a walk that did
        // nothing would pass.
        const bool passed = granted && entryOf(inside, user) == QStringLiteral("none")
            && entryOf(mountPoint, user) == QStringLiteral("none")
            && entryOf(path("volume/Backups/Daily/db.bak"), user) == QStringLiteral("r--");
        // The child's gtest results never reach the parent, so the details are printed here.
        // Leaving through _exit skips destructors, so the child does not delete the temporary tree
        // that the parent still uses.
        if (!passed)
            std::fprintf(stderr, "granted %d (%s), inside %s, mount point %s\n", granted, qPrintable(error),
                         qPrintable(entryOf(inside, user)), qPrintable(entryOf(mountPoint, user)));
        ::_exit(passed ? kPassed : kFailed);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // A child killed by a signal has no exit code, so this must hold before WEXITSTATUS is read.
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == kNoNamespace)
        GTEST_SKIP() << "no private mount namespace here (needs root and CAP_SYS_ADMIN)";
    if (WEXITSTATUS(status) == kNoAclsThere)
        GTEST_SKIP() << "the mounted file system keeps no ACLs";
    EXPECT_EQ(WEXITSTATUS(status), kPassed);
}

// Runs the built program itself and expects the exit code main() uses for a refusal, 2. main()
// checks for root first and answers with the same code, so the checks on the caller and the folder
// are reached only when the test runs as root.
TEST(PracticeDataAccessProgramTest, RefusesWithoutACallerOrOutsideTheVolume)
{
    QTemporaryDir folder;
    const QString program = qEnvironmentVariable("QV_BUILD_DIR") + "/app/practicedata/quarndrive-vask-practice-data-access";
    struct Case {
        const char* name;
        const char* caller;  // PKEXEC_UID; null: unset
        QStringList arguments;
    } cases[] = {
        {"nobody asked", nullptr, {"--tree", folder.path()}},
        {"root asked", "0", {"--tree", folder.path()}},
        {"outside the volume", "4242", {"--tree", folder.path()}},
    };
    for (const Case& c : cases) {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // Dropped first so that a value inherited from the surroundings cannot act as the caller
        // in the case that leaves it unset.
        environment.remove("PKEXEC_UID");
        if (c.caller)
            environment.insert("PKEXEC_UID", c.caller);
        QProcess run;
        run.setProcessEnvironment(environment);
        run.start(program, c.arguments);
        // Also fails when the program could not be started, for instance because QV_BUILD_DIR does
        // not lead to it.
        ASSERT_TRUE(run.waitForFinished(30000)) << c.name;
        EXPECT_EQ(run.exitCode(), 2) << c.name;
        // The exit code alone would not show whether the folder was changed before the refusal.
        EXPECT_EQ(entryOf(folder.path(), 4242), QStringLiteral("none")) << c.name;
    }
}

} // namespace
