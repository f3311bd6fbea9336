// Sharing an item by e-mail: the recipient rules and the dialog.
#include "app/browser/QSFileEmailToken.h"
#include "app/browser/QSFileShareByEmailController.h"

#include "app/browser/tests/BrowserWindowFixture.h"

#include <QLineEdit>

namespace {

// Each typed form is reduced to its bare address: the part in angle brackets, or the text before a
// name in parentheses, with outer blanks dropped. "Anna <broken" never closes its bracket, so it
// comes back whole instead of being cut.
TEST(ShareRecipients, AddressesOfTheTypedForms)
{
    const std::pair<QString, QString> cases[] = {
        {"anna@example.org", "anna@example.org"},
        {"Anna Berg <anna@example.org>", "anna@example.org"},
        {"anna@example.org (Anna Berg)", "anna@example.org"},
        {"  bob@example.org ", "bob@example.org"},
        {"Anna <broken", "Anna <broken"},
    };
    for (const auto& [text, address] : cases)
        EXPECT_EQ(QSFileEmailToken::addressOfTokenText(text), address) << qPrintable(text);
}

TEST(ShareRecipients, OnlyWholeAddressesAreAddresses)
{
    const std::pair<QString, bool> cases[] = {
        {"anna@example.org", true},        {"a.b+c_d%e-f@mail.example.co.uk", true},
        {"anna@example.museum", true},     {"anna@example", false},
        {"anna.example.org", false},       {"anna@@example.org", false},
        {"anna@example.org extra", false}, {"", false},
        {"anna@-.x", false},               {"an na@example.org", false},
    };
    for (const auto& [address, valid] : cases)
        EXPECT_EQ(QSFileEmailToken::validateEmail(address), valid) << qPrintable(address);
}

TEST(ShareRecipients, TypedTextSplitsIntoRecipients)
{
    EXPECT_EQ(QSFileEmailToken::splitTokenTexts("a@x.org, b@x.org;c@x.org  d@x.org"),
              QStringList({"a@x.org", "b@x.org", "c@x.org", "d@x.org"}));
    EXPECT_EQ(QSFileEmailToken::splitTokenTexts("Anna Berg <anna@x.org>, bob@x.org (Bob Stone),"),
              QStringList({"Anna Berg <anna@x.org>", "bob@x.org (Bob Stone)"}));
    EXPECT_TRUE(QSFileEmailToken::splitTokenTexts(" , ;").isEmpty());
}

TEST(ShareRecipients, CompletionsKeepTheTypedLettersAndNamesComeFirst)
{
    const QSFileEmailToken::AddressBook book{{"anna@x.org", "Anna Berg"}, {"andy@y.org", ""}, {"zed@x.org", "Andrea Zed"}};
    EXPECT_EQ(QSFileEmailToken::completions("an", book),
              QStringList({"anna Berg <anna@x.org>", "andrea Zed <zed@x.org>", "andy@y.org"}));
    // The at sign makes this a match on the address, so the address leads and the name follows in
    // parentheses.
    EXPECT_EQ(QSFileEmailToken::completions("ZED@", book), QStringList({"ZED@x.org (Andrea Zed)"}));
    EXPECT_TRUE(QSFileEmailToken::completions("", book).isEmpty());
    const QSFileEmailToken token = QSFileEmailToken::fromText("Anna Berg <anna@x.org>", book);
    EXPECT_EQ(token.email, "anna@x.org");
    EXPECT_EQ(token.name, "Anna Berg");
}

TEST_F(BrowserWindow, TheShareDialogSendsOnlyValidRecipients)
{
    open();
    window->fileShareByEmail({"/Docs", "/readme.txt"});
    EXPECT_FALSE(window->shareDialog()) << "one item at a time";
    window->fileShareByEmail({"/Docs"});
    QSFileShareByEmailController* dialog = window->shareDialog();
    ASSERT_TRUE(dialog);
    EXPECT_EQ(dialog->infoText(), "Share folder 'Docs' with");
    EXPECT_FALSE(dialog->isOkEnabled()) << "no recipient yet";

    dialog->recipientsField()->setText("anna@example.org, not-an-address");
    EXPECT_FALSE(dialog->isOkEnabled());
    EXPECT_EQ(dialog->statusText(), "Not an e-mail address: not-an-address");
    // Called directly, past the disabled button, so the action itself has to refuse and no share
    // may reach the services.
    dialog->okAction();
    EXPECT_TRUE(services.shares.isEmpty());

    services.shareSucceeds = false;
    dialog->recipientsField()->setText("Anna Berg <anna@example.org>, bob@example.org");
    ASSERT_TRUE(dialog->isOkEnabled());
    dialog->okAction();
    ASSERT_EQ(services.shares.size(), 1);
    EXPECT_EQ(services.shares.first(), QStringList({"/Docs", "folder", "anna@example.org", "bob@example.org"}));
    EXPECT_EQ(dialog->statusText(), "The share could not be sent. Check the connection and try again.");
    // Recipients are remembered only once a share has succeeded, so a failed one leaves the list
    // empty.
    EXPECT_TRUE(services.remembered.isEmpty());

    services.shareSucceeds = true;
    // The same dialog is used again, since a failure leaves it open with its recipients. The spy
    // has to exist before okAction(), because the fake replies at once and the dialog finishes
    // within that call.
    QSignalSpy finished(dialog, &QDialog::finished);
    dialog->okAction();
    ASSERT_EQ(finished.count(), 1);
    EXPECT_EQ(finished.first().first().toInt(), QDialog::Accepted);
    EXPECT_EQ(services.remembered, QStringList({"anna@example.org", "bob@example.org"}));

    window->fileShareByEmail({"/readme.txt"});
    ASSERT_TRUE(window->shareDialog());
    // The caller passes only a path; the word "file" instead of "folder" comes from what the
    // window knows of the item.
    EXPECT_EQ(window->shareDialog()->infoText(), "Share file 'readme.txt' with");
}

} // namespace
