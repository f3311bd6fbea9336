/*
 * Runs Keychain against a real Secret Service and checks what callers get back when they create,
 * read, change, move and remove password items. One daemon serves the whole suite; the result of
 * starting it is kept in a static, which SetUp turns into a skip or a failure before a test body
 * runs. Tests leave items behind in the shared keyring, so they stay independent by taking fresh
 * random accounts. The last test reads the labels from outside, through secret-tool.
 */
#include "platform/keychain/Keychain.h"
#include "platform/keychain/tests/SecretServiceDaemon.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QProcess>
#include <QStandardPaths>
#include <QUuid>

#include <atomic>
#include <memory>
#include <thread>

using platform::Error;
using platform::Keychain;
using platform::testing::SecretServiceDaemon;

namespace {

const QString kService = QStringLiteral("com.veltranic.QuarnDrive-Vask");

// Compares the domain too, because the number alone could match an error of another kind.
bool hasCode(const Error& error, Keychain::ErrorCode code)
{
    return error.domain == QLatin1String(Keychain::kErrorDomain) && error.code == code;
}

class KeychainTest : public ::testing::Test {
protected:
    // Leaves daemon null and startFailure empty when the program is not installed. A failed start
    // is stored here and reported by SetUp in each test.
    static void SetUpTestSuite()
    {
        if (SecretServiceDaemon::program().isEmpty())
            return;
        daemon = std::make_unique<SecretServiceDaemon>();
        startFailure = daemon->start();
    }
    static void TearDownTestSuite() { daemon.reset(); }

    void SetUp() override
    {
        // Must come before the check of startFailure, which is also empty when no daemon was
        // started and would let the test run without a store.
        if (SecretServiceDaemon::program().isEmpty())
            GTEST_SKIP() << "gnome-keyring-daemon is not installed (package gnome-keyring)";
        ASSERT_TRUE(startFailure.isEmpty()) << qPrintable(startFailure);
    }

    // The item's password, or what went wrong reading it.
    QString passwordOf(const QString& service, const QString& account) const
    {
        // A failed read gives the error text in angle brackets, so a comparison with the expected
        // password fails and prints the reason.
        QString password;
        const Error error = keychain.readPassword(service, account, &password);
        return error.isNull() ? password : QStringLiteral("<%1>").arg(error.description());
    }

    // Accounts of their own, so that no test sees another's items.
    static QString newAccount() { return QUuid::createUuid().toString(QUuid::WithoutBraces) + "@example.com"; }

    static inline std::unique_ptr<SecretServiceDaemon> daemon;
    static inline QString startFailure;
    Keychain keychain;
};

} // namespace

TEST_F(KeychainTest, CreatedItemCanBeReadBack)
{
    const QString account = newAccount();
    EXPECT_FALSE(keychain.exists(kService, account));
    // The umlauts, space and quotes show that no encoding or quoting on the way to the store and
    // back alters a password.
    ASSERT_TRUE(keychain.create(kService, account, QStringLiteral("pässwörd \"1\"")).isNull());
    EXPECT_TRUE(keychain.exists(kService, account));
    EXPECT_EQ(passwordOf(kService, account), QStringLiteral("pässwörd \"1\""));
}

TEST_F(KeychainTest, ItemsAreKeptApartByServiceAndAccount)
{
    const QString account = newAccount();
    const QString other = newAccount();
    // The second and third items differ from the first in just the service or just the account, so
    // a lookup that ignored either part would show up here.
    const QString otherService = kService + QStringLiteral(".other");
    ASSERT_TRUE(keychain.create(kService, account, QStringLiteral("one")).isNull());
    ASSERT_TRUE(keychain.create(otherService, account, QStringLiteral("two")).isNull());
    ASSERT_TRUE(keychain.create(kService, other, QStringLiteral("three")).isNull());
    EXPECT_EQ(passwordOf(kService, account), QStringLiteral("one"));
    EXPECT_EQ(passwordOf(otherService, account), QStringLiteral("two"));
    EXPECT_EQ(passwordOf(kService, other), QStringLiteral("three"));
}

TEST_F(KeychainTest, MissingItemIsNotFound)
{
    const QString account = newAccount();
    // A value set beforehand shows that a failed read leaves the caller's string alone.
    QString password = QStringLiteral("untouched");
    EXPECT_TRUE(hasCode(keychain.readPassword(kService, account, &password), Keychain::NotFound));
    EXPECT_EQ(password, QStringLiteral("untouched"));
    EXPECT_TRUE(hasCode(keychain.updatePassword(kService, account, QStringLiteral("x")), Keychain::NotFound));
    EXPECT_TRUE(hasCode(keychain.updateAccount(kService, account, newAccount()), Keychain::NotFound));
    EXPECT_TRUE(hasCode(keychain.remove(kService, account), Keychain::NotFound));
    // For exists() absence is a normal answer: it returns false with a null error, where the calls
    // above report NotFound.
    Error error;
    EXPECT_FALSE(keychain.exists(kService, account, &error));
    EXPECT_TRUE(error.isNull());
}

TEST_F(KeychainTest, CreateDoesNotOverwrite)
{
    const QString account = newAccount();
    ASSERT_TRUE(keychain.create(kService, account, QStringLiteral("first")).isNull());
    EXPECT_TRUE(hasCode(keychain.create(kService, account, QStringLiteral("second")), Keychain::Duplicate));
    EXPECT_EQ(passwordOf(kService, account), QStringLiteral("first"));
}

TEST_F(KeychainTest, UpdatePasswordReplacesIt)
{
    const QString account = newAccount();
    ASSERT_TRUE(keychain.create(kService, account, QStringLiteral("old")).isNull());
    ASSERT_TRUE(keychain.updatePassword(kService, account, QStringLiteral("new")).isNull());
    EXPECT_EQ(passwordOf(kService, account), QStringLiteral("new"));
}

TEST_F(KeychainTest, UpdateAccountMovesThePassword)
{
    const QString account = newAccount();
    const QString renamed = newAccount();
    ASSERT_TRUE(keychain.create(kService, account, QStringLiteral("secret")).isNull());
    ASSERT_TRUE(keychain.updateAccount(kService, account, renamed).isNull());
    EXPECT_FALSE(keychain.exists(kService, account));
    EXPECT_EQ(passwordOf(kService, renamed), QStringLiteral("secret"));
}

TEST_F(KeychainTest, UpdateAccountOntoAnExistingItemIsRefused)
{
    const QString account = newAccount();
    const QString taken = newAccount();
    ASSERT_TRUE(keychain.create(kService, account, QStringLiteral("mine")).isNull());
    ASSERT_TRUE(keychain.create(kService, taken, QStringLiteral("theirs")).isNull());
    // A refused move must change nothing. Both passwords are read afterwards, so losing the source
    // or overwriting the target would show.
    EXPECT_TRUE(hasCode(keychain.updateAccount(kService, account, taken), Keychain::Duplicate));
    EXPECT_EQ(passwordOf(kService, account), QStringLiteral("mine"));
    EXPECT_EQ(passwordOf(kService, taken), QStringLiteral("theirs"));
}

TEST_F(KeychainTest, RemovedItemIsGone)
{
    const QString account = newAccount();
    ASSERT_TRUE(keychain.create(kService, account, QStringLiteral("x")).isNull());
    ASSERT_TRUE(keychain.remove(kService, account).isNull());
    EXPECT_FALSE(keychain.exists(kService, account));
}

TEST_F(KeychainTest, CallsFromAnotherThreadAreServedToo)
{
    const QString account = newAccount();
    ASSERT_TRUE(keychain.create(kService, account, QStringLiteral("from main")).isNull());
    // The worker writes error and password and the main thread reads them after join(), so only
    // done has to be atomic.
    Error error;
    QString password;
    std::atomic<bool> done{false};
    std::thread worker([&] {
        error = keychain.readPassword(kService, account, &password);
        done = true;
    });
    // The store's work runs on the main thread, so keep its event loop turning.
    while (!done)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    // Joined before the assertion below: a failed ASSERT returns from the test, and destroying a
    // std::thread that is still joinable ends the process.
    worker.join();
    ASSERT_TRUE(error.isNull()) << qPrintable(error.description());
    EXPECT_EQ(password, QStringLiteral("from main"));
}

namespace {

// The labels of the service's items for an account as a keyring viewer
// lists them (secret-tool prints one "label = ..." line per item).
QStringList labelsOf(const QString& service, const QString& account)
{
    QProcess tool;
    tool.start(QStringLiteral("secret-tool"),
               {"search", "--all", "server", service, "user", account});
    // Waits without a time limit. The result is also false when the tool could not be started, so
    // that shows as a failure here and not just as an empty list.
    EXPECT_TRUE(tool.waitForFinished(-1));
    QStringList labels;
    const QString output = QString::fromUtf8(tool.readAllStandardOutput());
    for (const QString& line : output.split('\n')) {
        // The prefix is 8 characters long, so mid(8) leaves the bare label.
        if (line.startsWith(QLatin1String("label = ")))
            labels << line.mid(8);
    }
    return labels;
}

} // namespace

TEST_F(KeychainTest, TheItemsLabelNamesItsAccount)
{
    // Only this test needs secret-tool, so its absence skips this one and not the suite.
    if (QStandardPaths::findExecutable(QStringLiteral("secret-tool")).isEmpty())
        GTEST_SKIP() << "secret-tool is not installed (package libsecret-tools)";
    const QString first = newAccount();
    const QString second = newAccount();
    ASSERT_TRUE(keychain.create(kService, first, QStringLiteral("one")).isNull());
    ASSERT_TRUE(keychain.create(kService, second, QStringLiteral("two")).isNull());
    const QStringList firstLabels = labelsOf(kService, first);
    // first() needs a non-empty list, hence ASSERT. Exactly one line also shows that setting the
    // label made no second item.
    ASSERT_EQ(firstLabels.size(), 1);
    EXPECT_TRUE(firstLabels.first().contains(first)) << qPrintable(firstLabels.first());
    const QStringList secondLabels = labelsOf(kService, second);
    ASSERT_EQ(secondLabels.size(), 1);
    EXPECT_TRUE(secondLabels.first().contains(second)) << qPrintable(secondLabels.first());

    // A new password or a new account keeps the label right.
    ASSERT_TRUE(keychain.updatePassword(kService, first, QStringLiteral("one again")).isNull());
    // Comparing the whole lists checks the count as well: a new password must neither reset the
    // label nor add an item.
    EXPECT_EQ(labelsOf(kService, first), firstLabels);
    const QString renamed = newAccount();
    ASSERT_TRUE(keychain.updateAccount(kService, second, renamed).isNull());
    const QStringList renamedLabels = labelsOf(kService, renamed);
    ASSERT_EQ(renamedLabels.size(), 1);
    EXPECT_TRUE(renamedLabels.first().contains(renamed)) << qPrintable(renamedLabels.first());
}
