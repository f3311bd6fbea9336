// Items the service cannot read: left out with the reason, and sent once they
// become readable, whether their folder or the file itself was closed. The
// program runs on a bus of its own whose processes obey file modes, root
// included (run-obeying-file-modes).
#include "services/backup/tests/BackupServiceFixture.h"
#include "services/backup/tests/ServiceBusReplies.h"

#include <QFile>

#include <string>

namespace {

using namespace backupe2e;

// Mode 755: without the execute bits the folder could be listed but not entered, and its files
// would stay unreachable.
const QFileDevice::Permissions kOpenFolder = QFileDevice::ReadOwner | QFileDevice::WriteOwner
                                             | QFileDevice::ExeOwner | QFileDevice::ReadGroup
                                             | QFileDevice::ExeGroup | QFileDevice::ReadOther
                                             | QFileDevice::ExeOther;
const QFileDevice::Permissions kOpenFile = QFileDevice::ReadOwner | QFileDevice::WriteOwner
                                           | QFileDevice::ReadGroup | QFileDevice::ReadOther;

class BackupServiceAccess : public BackupServiceFixture, public ::testing::WithParamInterface<FollowMode> {
protected:
    const FollowMode& followMode() const override { return GetParam(); }

    void TearDown() override
    {
        // Whatever the test left closed is opened again, so the folder can go.
        for (const QString& closed : std::as_const(m_closed))
            QFile::setPermissions(m_folder.filePath(closed), kOpenFolder);
        BackupServiceFixture::TearDown();
    }

    // Takes away every permission, mode 000. The path is noted only once the mode has changed, and
    // TearDown() opens what is noted. A failed ASSERT here leaves only this helper, not the
    // calling test.
    void closeItem(const QString& relativePath)
    {
        ASSERT_TRUE(QFile::setPermissions(m_folder.filePath(relativePath), {}));
        m_closed << relativePath;
    }

    void openItem(const QString& relativePath, QFileDevice::Permissions permissions)
    {
        ASSERT_TRUE(QFile::setPermissions(m_folder.filePath(relativePath), permissions));
    }

    // The reply holds the current status and an info map keyed by status; the entry of the current
    // one carries set_aside, which maps a path to its reason. If a level is absent, toMap() yields
    // an empty map, so a missing reason reads as an empty string in the checks.
    QVariantMap setAside()
    {
        const QVariantMap reply = servicebus::replyOf<QVariantMap>([&](auto done) { m_client.getBackupStatus(done); });
        const QVariantMap info = reply.value(QStringLiteral("info")).toMap();
        return info.value(reply.value(QStringLiteral("status")).toString()).toMap().value(QStringLiteral("set_aside")).toMap();
    }

    QStringList m_closed;
};

} // namespace

TEST_P(BackupServiceAccess, WhatWasUnreadableAtTheStartIsSentOnceItCanBeRead)
{
    const Tree readable{{QStringLiteral("open.txt"), "readable from the start\n"}};
    const Tree unreadable{{QStringLiteral("locked/a.txt"), "in a folder closed at the start\n"},
                      {QStringLiteral("locked/sub/b.txt"), "one level further down\n"},
                      {QStringLiteral("closed.txt"), "a file closed at the start\n"}};
    writeTree(readable);
    writeTree(unreadable);
    // Both files under locked keep their own modes and are cut off by the folder alone, so three
    // unreadable files come down to the two reasons checked below.
    closeItem(QStringLiteral("locked"));
    closeItem(QStringLiteral("closed.txt"));
    // A process that ignores modes, as root normally does, would find nothing closed, and the
    // incomplete status awaited below would never come.
    if (QFile(m_folder.filePath(QStringLiteral("closed.txt"))).open(QIODevice::ReadOnly))
        GTEST_SKIP() << "this process reads files whatever their mode";

    m_client.addBackupPath(m_folder.path(), m_folder.path());
    expectServerFollows(readable);
    ASSERT_TRUE(pollUntil([this] { return status() == kBackupIncomplete; }, kServerFollowLimit))
        << "left out, so not completed";
    const QVariantMap reasons = setAside();
    EXPECT_EQ(reasons.value(m_folder.filePath(QStringLiteral("locked"))).toString(), QStringLiteral("not readable"));
    EXPECT_EQ(reasons.value(m_folder.filePath(QStringLiteral("closed.txt"))).toString(), QStringLiteral("not readable"));

    openItem(QStringLiteral("locked"), kOpenFolder);
    openItem(QStringLiteral("closed.txt"), kOpenFile);
    // Opening the folder is enough for locked/a.txt and locked/sub/b.txt. No content changes and
    // no path is added again, so the service has to notice the new permissions by itself.
    expectServerFollows(unreadable);
    EXPECT_TRUE(pollUntil([this] { return status() == kBackupCompleted; }, kServerFollowLimit));
}

// The mode's name becomes the suffix of the test name, so the names must be unique and hold only
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Modes, BackupServiceAccess, ::testing::ValuesIn(kFollowModes),
                         [](const auto& info) { return std::string(info.param.name); });
