// The welcome window offscreen: its level views and form checks, and the
// sign-in against the stand-in service over HTTPS.
#include "app/account/QVAccountSettings.h"
#include "app/account/QVWelcomeNeo.h"
#include "app/coordinator/QVShareNeoFunctions.h"

#include "core/net/QVNetworkRequestManager.h"
#include "app/account/tests/DevServerSuite.h"
#include "platform/testsupport/TemporaryHome.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QMutex>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>

namespace {

// An upper limit only: a signal spy's wait returns as soon as the signal arrives, so a large value
// slows down just the failing runs.
constexpr int kAnswerWaitMs = 60000;

// Each test gets a fresh window, data object and keychain record, while the server is static and
// carries its state from one test to the next.
class WelcomeWindow : public DevServerSuiteFixture<> {
protected:
    void SetUp() override
    {
        // Clears faults and maintenance left by an earlier test; the next line does the same for
        // an account made inactive.
        ASSERT_TRUE(server->resetHooks());
        ASSERT_TRUE(server->setAccountState(server->userName(), {{"active", true}}));
        data.setInfoApiUrl(server->baseUrl());
        // Holds just the device id, so a user name or token found here later was put there by a
        // sign-in.
        data.setAccountInfo({{QVShareNeoFunctions::kUuidKey, QStringLiteral("DEVICE-W")}});
        QVWelcomeNeo::Dependencies deps;
        deps.data = &data;
        // Stands in for the system keychain: it records the write and returns a default error,
        // which the sign-in takes as success. The lock allows the call to come from another
        // thread.
        deps.writeKeychain = [this](const QString& account, const QString& password) {
            QMutexLocker lock(&keychainMutex);
            keychain.append({account, password});
            return platform::Error();
        };
        window = std::make_unique<QVWelcomeNeo>(deps);
        window->show();
    }

    // Hands out a copy taken under the lock that the recording callback uses.
    QList<QPair<QString, QString>> keychainWrites()
    {
        QMutexLocker lock(&keychainMutex);
        return keychain;
    }

    void fillSignIn(const QString& user, const QString& password)
    {
        // Level 0 brings up the sign-in form; the fields are filled after that, so showing the
        // form cannot undo them.
        window->updateWelcomeScreenWithRun_level(0);
        window->textUsername()->setText(user);
        window->textPassword()->setText(password);
    }

    // Signs in and waits for the answer; true when it was a success.
    bool signIn(const QString& user, const QString& password)
    {
        fillSignIn(user, password);
        // Created before the sign-in starts, so the answer cannot slip by unseen.
        QSignalSpy answered(window.get(), &QVWelcomeNeo::signInAnswered);
        window->case0_doLogin();
        // A timeout gives false just like a refusal, so tests that expect a failure also check the
        // message.
        if (!answered.wait(kAnswerWaitMs))
            return false;
        return answered.takeFirst().at(0).toBool();
    }

    // Declared first and so destroyed last: the settings the window and the tests write stay
    // inside this temporary home for the whole test.
    platform::testing::TemporaryHome home;
    QVSharedNeoData data;
    QMutex keychainMutex;
    QList<QPair<QString, QString>> keychain;
    // Declared last and so destroyed first, while the data and the keychain record its callbacks
    // point to still exist.
    std::unique_ptr<QVWelcomeNeo> window;
};

// Levels -1 to 10 each have a view. A level outside that range ends the welcome and hides the
// window, but does not ask the application to quit.
TEST_F(WelcomeWindow, eachLevelShowsItsViewAndOthersEndTheWindow)
{
    using V = QVWelcomeNeo;
    // Level 0 comes a second time at the end, to show that the window can go back from a later
    // view.
    const QList<QPair<int, V::View>> shown = {
        {-1, V::Case3_1}, {0, V::Case0}, {1, V::Case1}, {2, V::Case2}, {3, V::Case3}, {4, V::Case4}, {5, V::Case5},
        {6, V::FirstBackup}, {7, V::Case7}, {8, V::Case8}, {9, V::Case9}, {10, V::Case10}, {0, V::Case0}};
    for (const auto& [level, view] : shown) {
        window->updateWelcomeScreenWithRun_level(level);
        EXPECT_EQ(window->visibleView(), std::optional<V::View>(view)) << level;
    }
    ASSERT_NE(window->apiManager(), nullptr);
    EXPECT_TRUE(window->apiManager()->useSSL());
    EXPECT_EQ(window->apiManager()->host(), server->baseUrl().host());

    // Takes the nearest value on either side of the range, 11 and -2, and one far away.
    for (int level : {11, -2, 101}) {
        QSignalSpy ended(window.get(), &QVWelcomeNeo::welcomeProcedureEnd);
        QSignalSpy quit(window.get(), &QVWelcomeNeo::closeWindow);
        // The round before has hidden the window, so it must be shown again for the visibility
        // check to mean something.
        window->show();
        window->updateWelcomeScreenWithRun_level(level);
        EXPECT_EQ(ended.size(), 1) << level;
        // welcomeProcedureEnd and closeWindow are separate outcomes: the first lets the start-up
        // go on, the second is the user leaving.
        EXPECT_TRUE(quit.isEmpty()) << level;
        EXPECT_FALSE(window->isVisible());
        EXPECT_FALSE(window->visibleView().has_value());
    }
}

// Closing the window emits closeWindow, while the cancel of either form emits
// loginProcedureReturnCancel, once per call.
TEST_F(WelcomeWindow, closeAndCancelQuitTheApplication)
{
    QSignalSpy quit(window.get(), &QVWelcomeNeo::closeWindow);
    window->close();
    EXPECT_EQ(quit.size(), 1);
    QSignalSpy cancel(window.get(), &QVWelcomeNeo::loginProcedureReturnCancel);
    window->case0_cancel();
    window->case3_cancel();
    EXPECT_EQ(cancel.size(), 2);
}

// The user name is checked before the password, so with both empty the message asks for the user
// name.
TEST_F(WelcomeWindow, emptyFieldsAreNamedAndNothingIsSent)
{
    struct Case {
        QString user, password, message;
    } cases[] = {
        {"", "", QVWelcomeNeo::kTextNeedUsername},
        {"", "secret", QVWelcomeNeo::kTextNeedUsername},
        {"ann", "", QVWelcomeNeo::kTextNeedPassword},
    };
    // Lives through all the rows, so the count at the end covers them as well.
    QSignalSpy answered(window.get(), &QVWelcomeNeo::signInAnswered);
    for (const Case& c : cases) {
        fillSignIn(c.user, c.password);
        window->case0_doLogin();
        EXPECT_EQ(window->textNotification()->text(), c.message);
        EXPECT_EQ(window->messageKind(window->textNotification()), QVWelcomeNeo::MessageKind::InputError);
        EXPECT_TRUE(window->imageWarning()->isVisible());
    }
    // Blanks are a user name and a password: the request leaves.
    fillSignIn("  ", "  ");
    window->case0_doLogin();
    // Read before the event loop runs again, so the text is set by case0_doLogin itself and not by
    // the answer.
    EXPECT_EQ(window->textNotification()->text(), QVWelcomeNeo::kTextConnecting);
    ASSERT_TRUE(answered.wait(kAnswerWaitMs));
    // One answer in total: the blanks produced it, and the three rows before sent nothing.
    EXPECT_EQ(answered.size(), 1);
}

// The button toggles the address section, and its arrow shows the state: down when open, right
// when closed. While the section is open, a sign-in checks the typed addresses before anything
// else is done with them.
TEST_F(WelcomeWindow, disclosureShowsTheAddressFieldsAndTypedAddressesAreChecked)
{
    window->updateWelcomeScreenWithRun_level(0);
    EXPECT_FALSE(window->textApiUrl()->isVisible());
    window->dockButtonImage()->click();
    EXPECT_TRUE(window->textApiUrl()->isVisible());
    EXPECT_TRUE(window->textSpaceUrl()->isVisible());
    EXPECT_EQ(window->dockButtonImage()->arrowType(), Qt::DownArrow);

    // Opening the section shows the addresses in use.
    EXPECT_EQ(window->textApiUrl()->text(), QVSignInResponse::addressText(server->baseUrl()));
    EXPECT_FALSE(window->textSpaceUrl()->text().isEmpty());

    // Each row has one bad field, so the message must name that field. The second has a complete
    // address that is refused only for being http.
    struct Case {
        QString api, space, message;
    } cases[] = {
        {"", "https://s.example.com", QVWelcomeNeo::kTextBackupApiNotValid},
        {"http://a.example.com", "https://s.example.com", QVWelcomeNeo::kTextBackupApiNotValid},
        {"https://a.example.com", "", QVWelcomeNeo::kTextSpaceApiNotValid},
    };
    for (const Case& c : cases) {
        fillSignIn("ann", "pw");
        // Typed after fillSignIn, which shows the form anew, so these texts are what the sign-in
        // reads.
        window->textApiUrl()->setText(c.api);
        window->textSpaceUrl()->setText(c.space);
        window->case0_doLogin();
        EXPECT_EQ(window->textNotification()->text(), c.message);
        EXPECT_EQ(window->messageKind(window->textNotification()), QVWelcomeNeo::MessageKind::InputError);
    }
    window->dockButtonImage()->click();
    EXPECT_FALSE(window->textApiUrl()->isVisible());
    EXPECT_EQ(window->dockButtonImage()->arrowType(), Qt::RightArrow);
}

TEST_F(WelcomeWindow, MerelyOpeningTheAddressesSignsInAsBeforeAndClosingThemLeavesNoGap)
{
    fillSignIn(server->userName(), server->password());
    // Starts from the height the layout asks for, so the growth below comes from the address
    // section alone.
    window->resize(window->width(), window->sizeHint().height());
    const int closedHeight = window->height();
    window->dockButtonImage()->click();
    EXPECT_GT(window->height(), closedHeight);
    // The fields show what is set; signing in keeps it.
    QSignalSpy answered(window.get(), &QVWelcomeNeo::signInAnswered);
    // The address fields are open but unedited, so they go through the same check as typed text
    // and must come out as the server's own address.
    window->case0_doLogin();
    ASSERT_TRUE(answered.wait(kAnswerWaitMs)) << qPrintable(window->textNotification()->text());
    EXPECT_TRUE(answered.takeFirst().at(0).toBool()) << qPrintable(window->textNotification()->text());

    // Returns to the form with the section still open, which gives the height to compare with
    // after closing it.
    window->updateWelcomeScreenWithRun_level(0);
    const int openHeight = window->height();
    window->dockButtonImage()->click();
    EXPECT_LT(window->height(), openHeight);
    // Being smaller is not enough: the window must shrink to exactly what the remaining fields
    // need, or an empty strip would stay.
    EXPECT_EQ(window->height(), window->sizeHint().height());
}

TEST_F(WelcomeWindow, refusedSignInsShowTheirMessageAndStoreNothing)
{
    // arrange puts the server into the state the row is about. The messages are written out
    // instead of taken from the constants, so a changed wording is noticed here.
    struct Case {
        const char* name;
        std::function<void()> arrange;
        QString password;
        QString message;
    } cases[] = {
        // A refused password says what to do next.
        {"wrong password", [] {}, "wrong",
         "The user name or password is not correct. Check both and try again, or choose \u201cForgot your "
         "password?\u201d to set a new password."},
        {"inactive", [] { server->setAccountState(server->userName(), {{"active", false}}); }, server->password(),
         "This account is not active. Check your subscription on the account's web site."},
        {"maintenance", [] { server->setMaintenance(true); }, server->password(),
         "The QuarnDrive servers are under maintenance. Please try again later."},
        {"server error", [] { server->setFault("api/1/client_account_info", 500, QJsonValue("oops")); },
         server->password(), "The server could not sign you in. Please try again later."},
    };
    for (const Case& c : cases) {
        // Undoes the previous row's arrangement; otherwise maintenance or an inactive account
        // would decide the answer of the next row as well. It has to come before arrange().
        ASSERT_TRUE(server->resetHooks());
        ASSERT_TRUE(server->setAccountState(server->userName(), {{"active", true}}));
        c.arrange();
        EXPECT_FALSE(signIn(server->userName(), c.password)) << c.name;
        EXPECT_EQ(window->textNotification()->text(), c.message) << c.name;
        // Failure is the kind for an answer from the server, as opposed to InputError for a field
        // the window itself rejects.
        EXPECT_EQ(window->messageKind(window->textNotification()), QVWelcomeNeo::MessageKind::Failure) << c.name;
        EXPECT_TRUE(window->imageWarning()->isVisible()) << c.name;
    }
    // Checked once after the loop, which covers the four refusals together: no keychain write, no
    // settings and no user name in memory.
    EXPECT_TRUE(keychainWrites().isEmpty());
    EXPECT_TRUE(accountsettings::domain().dictionary().isEmpty());
    EXPECT_FALSE(data.accountInfo().contains(QVShareNeoFunctions::kUsernameKey));
}

TEST_F(WelcomeWindow, unreachableServerIsAConnectionError)
{
    // Points to a loopback port where no server is expected, so the connection itself fails and no
    // answer arrives to be decoded.
    data.setInfoApiUrl(QUrl(QStringLiteral("https://127.0.0.1:1")));
    EXPECT_FALSE(signIn(server->userName(), server->password()));
    EXPECT_EQ(window->textNotification()->text(), QVWelcomeNeo::kTextConnectionError);
    EXPECT_TRUE(keychainWrites().isEmpty());
}

TEST_F(WelcomeWindow, successStoresTheAccountAndHandsOver)
{
    // An existing backup setting, to show that the sign-in merges the address into this dictionary
    // and does not replace it: chunkSize must still be 5 afterwards.
    accountsettings::domain().setValue(accountsettings::kBackupKey, QVariantMap{{"chunkSize", 5}});
    QSignalSpy ok(window.get(), &QVWelcomeNeo::loginProcedureReturnOk);
    ASSERT_TRUE(signIn(server->userName(), server->password()));
    // The signal may already have come while signIn() was waiting, and wait() sees only new ones,
    // so the spy is looked at first.
    ASSERT_TRUE(!ok.isEmpty() || ok.wait(kAnswerWaitMs));

    EXPECT_EQ(keychainWrites(), (QList<QPair<QString, QString>>{{server->userName(), server->password()}}));
    auto domain = accountsettings::domain();
    // The development server names no other hosts, so api, backup and sync are all stored with
    // this one address.
    const QString base = QVSignInResponse::addressText(server->baseUrl());
    EXPECT_EQ(domain.value(accountsettings::kApiUrlKey).toString(), base);
    EXPECT_TRUE(domain.value(accountsettings::kUseSSLKey).toBool());
    EXPECT_TRUE(domain.value(accountsettings::kReAuthKey).toBool());
    const QVariantMap backup = domain.subDictionary(accountsettings::kBackupKey);
    EXPECT_EQ(backup.value(accountsettings::kBackupUrlKey).toString(), base);
    EXPECT_EQ(backup.value("chunkSize").toInt(), 5);
    EXPECT_EQ(domain.subDictionary(accountsettings::kSyncKey).value(accountsettings::kSyncUrlKey).toString(), base);
    const QVariantMap stored = domain.value(QVShareNeoFunctions::kAccountInfoKey).toMap();
    EXPECT_EQ(stored.value(QVShareNeoFunctions::kUsernameKey).toString(), server->userName());
    EXPECT_FALSE(stored.value(QVShareNeoFunctions::kTokenKey).toString().isEmpty());
    // The password goes to the keychain alone; neither the stored account nor the one in memory
    // may hold it.
    EXPECT_FALSE(stored.contains(QVShareNeoFunctions::kPasswordKey));
    EXPECT_FALSE(data.accountInfo().contains(QVShareNeoFunctions::kPasswordKey));
    // The keychain reader passed in reports an error, so a true result cannot rest on a password
    // read from there.
    EXPECT_TRUE(QVShareNeoFunctions::userAuthenticated([](const QString&, QString*) {
        return platform::Error{QStringLiteral("none"), 1, {}};
    }));
}

// The form for signing in again has its own fields and notification, and its password takes the
// same way through the server as a first sign-in.
TEST_F(WelcomeWindow, reSignInIsCheckedByTheServerBeforeItReplacesThePassword)
{
    // Level -1 selects this form; level 3 is a different view.
    window->updateWelcomeScreenWithRun_level(-1);
    window->retextUsername()->setText(server->userName());
    window->retextPassword()->setText(QStringLiteral("wrong"));
    QSignalSpy answered(window.get(), &QVWelcomeNeo::signInAnswered);
    window->case3_doLogin();
    ASSERT_TRUE(answered.wait(kAnswerWaitMs));
    EXPECT_EQ(window->retextNotification()->text(), QVSignInResponse::kTextAccountNotAuthorized);
    // The refused password must not reach the keychain, where it would overwrite a working one.
    EXPECT_TRUE(keychainWrites().isEmpty());

    QSignalSpy reauth(window.get(), &QVWelcomeNeo::reauthProcedure);
    window->retextPassword()->setText(server->password());
    window->case3_doLogin();
    ASSERT_TRUE(reauth.wait(kAnswerWaitMs));
    // Exactly one write, with the accepted password, although two attempts were made.
    EXPECT_EQ(keychainWrites(), (QList<QPair<QString, QString>>{{server->userName(), server->password()}}));
}

} // namespace
