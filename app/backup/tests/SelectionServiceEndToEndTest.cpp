// What the user saves in the backup selection window reaches the real backup
// service: stored as the welcome flow stores it, read by the service started
// on the test bus, and honoured by its next pass against a real devserver.
#include "app/backup/AQVExclusionsNeoWndController.h"
#include "app/backup/tests/BackupServiceSession.h"
#include "app/backup/tests/SelectionTreeSearch.h"
#include "app/coordinator/QVNeoAppDelegate.h"
#include "app/coordinator/QVWelcomeSelection.h"
#include "services/backup/tests/ServiceBusReplies.h"

#include "devserver/testsupport/ServerItemState.h"

#include <gtest/gtest.h>

#include <QDialog>
#include <QDialogButtonBox>
#include <QPushButton>
#include <QDir>
#include <QFile>
#include <QTest>

namespace {

using devserver::testing::ServerItemState;

// An upper bound only: the wait ends as soon as the pass has.
constexpr int kPassLimitMs = 90000;
const QString kBackupCompleted = QStringLiteral("qbackupdStatusBackupCompleted");

class SelectionServiceEndToEnd : public BackupServiceSession {
protected:
    QString deviceName() const override { return QStringLiteral("selection-e2e-computer"); }

    QString path(const QString& relative) const { return m_folder.filePath(relative); }
    void write(const QString& relative) const
    {
        QDir().mkpath(QFileInfo(path(relative)).absolutePath());
        QFile file(path(relative));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(relative.toUtf8());
    }
    bool onServer(const QString& relative) const
    {
        return ServerItemState::read(s_server->dataFolder(), path(relative)).exists;
    }
    void setTick(SelectionTreeModel* model, const QString& relative, Qt::CheckState state) const
    {
        const QModelIndex index = selectiontreesearch::find(model, path(relative));
        ASSERT_TRUE(index.isValid()) << qPrintable(relative);
        ASSERT_TRUE(model->setData(index, int(state), Qt::CheckStateRole));
    }
};

TEST_F(SelectionServiceEndToEnd, TheNextPassBacksUpExactlyWhatTheWindowSaved)
{
    const QStringList kept{QStringLiteral("Documents/notes.txt"), QStringLiteral("Documents/Taxes/2025.pdf")};
    const QStringList leftOut{QStringLiteral("Documents/Taxes/2024.pdf"), QStringLiteral("Documents/Letters/mum.odt"),
                              QStringLiteral("Music/song.ogg")};
    for (const QString& file : kept + leftOut)
        write(file);

    QVNeoAppDelegate coordinator({});
    AQVExclusionsViewController::Dependencies deps = AQVExclusionsViewController::dependenciesOf(coordinator);
    deps.rootFolders = [this] {
        NeoFileSystemItem::RootFolders folders;
        folders.usersFolder = m_folder.path();
        return folders;
    };
    deps.watchVolumes = false;
    AQVExclusionsNeoWndController window(deps);
    window.window()->open();
    AQVExclusionsViewController* editor = window._excView();
    setTick(editor->inclusionModel(), QStringLiteral("Documents"), Qt::Checked);
    setTick(editor->exclusionModel(), QStringLiteral("Documents/Taxes/2024.pdf"), Qt::Checked);
    setTick(editor->exclusionModel(), QStringLiteral("Documents/Letters"), Qt::Checked);
    QTest::mouseClick(window.buttons()->button(QDialogButtonBox::Save), Qt::LeftButton);
    ASSERT_EQ(window.window()->result(), QDialog::Accepted);

    QStringList inclusions;
    QStringList exclusions;
    window.getInclusions(inclusions, exclusions);
    ASSERT_TRUE(QVWelcomeSelection::store(inclusions, exclusions));

    // The first call starts the service, which reads the stored selection.
    EXPECT_TRUE(m_service->preliminiaryTaskIsDone());
    ASSERT_TRUE(QTest::qWaitFor([this] { return servicebus::statusOf(*m_service) == kBackupCompleted; }, kPassLimitMs));
    for (const QString& file : kept)
        EXPECT_TRUE(onServer(file)) << qPrintable(file);
    for (const QString& file : leftOut)
        EXPECT_FALSE(onServer(file)) << qPrintable(file);

    // Shown again, the window starts from what the service now holds.
    window.window()->open();
    QStringList shownInclusions;
    QStringList shownExclusions;
    editor->close();
    window.getInclusions(shownInclusions, shownExclusions);
    EXPECT_EQ(shownInclusions, inclusions);
    EXPECT_EQ(shownExclusions, exclusions);
    window.cancel();
}

} // namespace
