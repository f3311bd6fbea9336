// What the user saves in the backup selection window reaches the real backup
// service: stored as the welcome flow stores it, read by the service started
// on the test bus, and honoured by its next pass against a real devserver.
#include "app/backup/AQVExclusionsNeoWndController.h"
#include "app/backup/tests/SelectionTreeSearch.h"
#include "app/coordinator/QVNeoAppDelegate.h"
#include "app/coordinator/QVWelcomeSelection.h"
#include "services/backup/tests/ServiceBusReplies.h"

#include "devserver/testsupport/ServerItemState.h"
#include "devserver/testsupport/SuiteServer.h"
#include "platform/settings/SettingsDomain.h"

#include <gtest/gtest.h>

#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

namespace {

using devserver::testing::ServerItemState;

// An upper bound only: the wait ends as soon as the pass has.
constexpr int kPassLimitMs = 90000;
const QString kBackupCompleted = QStringLiteral("qbackupdStatusBackupCompleted");
const QString kExtraCAFileVariable = QStringLiteral("QV_EXTRA_CA_FILE");

// Services started by the bus get the bus daemon's environment, not ours.
bool setActivationVariable(const QString& value)
{
    qDBusRegisterMetaType<QMap<QString, QString>>();
    QDBusMessage call = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.DBus"),
        QStringLiteral("/org/freedesktop/DBus"), QStringLiteral("org.freedesktop.DBus"),
        QStringLiteral("UpdateActivationEnvironment"));
    call << QVariant::fromValue(QMap<QString, QString>{{kExtraCAFileVariable, value}});
    return QDBusConnection::sessionBus().call(call).type() == QDBusMessage::ReplyMessage;
}

class SelectionServiceEndToEnd : public ::testing::Test {
protected:
    static void SetUpTestSuite() { s_server.start(); }
    static void TearDownTestSuite()
    {
        setActivationVariable(QString());
        s_server.stop();
    }

    void SetUp() override
    {
        ASSERT_TRUE(s_server.error().isEmpty()) << qPrintable(s_server.error());
        ASSERT_FALSE(servicebus::serviceRuns()) << "another test holds the service";
        ASSERT_TRUE(m_folder.isValid());
        m_domainExisted = m_domain.exists();
        m_savedDomain = m_domain.dictionary();
        const auto reply = s_server->client().postForm("api/1/client_account_info",
            {{"username", s_server->userName().toStdString()}, {"password", s_server->password().toStdString()}});
        const QString token = reply.json().value(QStringLiteral("authentication_token")).toString();
        ASSERT_FALSE(token.isEmpty()) << reply.body;
        const QString url = s_server->baseUrl().toString();
        // One pass over the stored selection, then only file system events.
        const QVariantMap backup{{QStringLiteral("qBackupDUrl"), url}, {QStringLiteral("loopPathsInDevices"), false},
                                 {QStringLiteral("baseTime"), 900}};
        const QVariantMap account{{QStringLiteral("Quarn Token"), token},
                                  {QStringLiteral("Quarn Username"), s_server->userName()},
                                  {QStringLiteral("uuid"), QStringLiteral("selection-e2e-computer")}};
        ASSERT_TRUE(m_domain.update([&](QVariantMap& domain) {
            domain.insert(QStringLiteral("VaskAPIURL"), url);
            domain.insert(QStringLiteral("QuarnVask Account Info"), account);
            domain.insert(QVWelcomeSelection::kBackupKey, backup);
        }));
        ASSERT_TRUE(setActivationVariable(s_server->caFile()));
    }

    void TearDown() override
    {
        if (servicebus::serviceRuns()) {
            m_service->close();
            EXPECT_TRUE(QTest::qWaitFor([] { return !servicebus::serviceRuns(); }, 20000));
        }
        if (m_domainExisted)
            m_domain.update([this](QVariantMap& domain) { domain = m_savedDomain; });
        else
            QFile::remove(m_domain.filePath());
    }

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

    static inline devserver::testing::SuiteServer s_server;
    platform::SettingsDomain m_domain{platform::kQuarnDomain};
    bool m_domainExisted = false;
    QVariantMap m_savedDomain;
    QTemporaryDir m_folder;
    std::shared_ptr<QBackupXPCClient> m_service = std::make_shared<QBackupXPCClient>();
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
