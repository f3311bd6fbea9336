// Password checks: every refusal costs one derivation, whether the user exists
// or not, and no derivation runs while the database lock is held.
#include "devserver/store/AccountStore.h"
#include "devserver/store/PasswordHash.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>

namespace devserver {
namespace {

class PasswordChecks : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(folder.isValid());
        ASSERT_TRUE(accounts.add("known", "right password", 1000));
        PasswordHash::dummy(); // made once, before counting
        PasswordHash::setDerivationObserver([this] {
            ++derivations;
            // Probes the store's mutex from inside a derivation. A failed try_lock counts as a
            // derivation under the lock; a successful one is undone at once, so the store can lock
            // again.
            if (store.mutex().try_lock())
                store.mutex().unlock();
            else
                ++derivationsUnderLock;
        });
    }
    // The observer captures this fixture, so it must be cleared before the fixture is destroyed or
    // a later derivation would call into a dead object.
    void TearDown() override { PasswordHash::setDerivationObserver(nullptr); }

    // Declaration order matters: each member is built from the one above it, and the folder is
    // removed last, after the store has closed.
    QTemporaryDir folder;
    DataStore store {folder.filePath("data").toStdString()};
    AccountStore accounts {store};
    std::atomic<int> derivations = 0;
    std::atomic<int> derivationsUnderLock = 0;
};

TEST_F(PasswordChecks, unknownUsersAndWrongPasswordsCostOneDerivationOutsideTheLock)
{
    struct Case {
        const char* user;
        const char* password;
        bool accepted;
    };
    for (const Case& c : {Case {"nobody", "right password", false}, Case {"known", "wrong password", false}}) {
        derivations = 0;
        EXPECT_EQ(accounts.byPassword(c.user, c.password).has_value(), c.accepted) << c.user;
        EXPECT_EQ(derivations, 1) << c.user;
    }
    EXPECT_TRUE(accounts.byPassword("known", "right password").has_value());
    // Never reset in this test, so it covers the two refusals and the accepted check together.
    EXPECT_EQ(derivationsUnderLock, 0);
}

TEST_F(PasswordChecks, aRememberedPasswordIsNotDerivedAgainAndAnotherOneIsStillChecked)
{
    ASSERT_TRUE(accounts.byPassword("known", "right password").has_value());
    derivations = 0;
    EXPECT_TRUE(accounts.byPassword("known", "right password").has_value());
    EXPECT_EQ(derivations, 0);
    // The trailing space makes it a different password, so the remembered one must not match and a
    // derivation has to decide.
    EXPECT_FALSE(accounts.byPassword("known", "right password ").has_value());
    EXPECT_EQ(derivations, 1);
}

} // namespace
} // namespace devserver
