// What another process on the user's bus may hand the backup service: paths
// that cannot name a backup set are refused with an error that says why, a
// folder outside every backup set is never uploaded, an argument of the wrong
// type is refused by the bus layer, and the settings file stays readable by
// any XML reader after every call.
#include "services/backup/tests/BackupServiceFixture.h"
#include "services/backup/tests/ServiceBusReplies.h"

#include "platform/bus/BusNames.h"
#include "platform/testsupport/XmlReadBack.h"

#include <QDBusConnection>
#include <QDBusError>
#include <QDBusMessage>

namespace {

using namespace backupe2e;

// Calls go out as hand-built bus messages, and each test checks both the reply and what the call
// left behind. Every test first runs startWithTheSet, so one backup set exists and its pass is
// over before the first call. Two tests send tables of cases through expectAnswer, then look for
// traces of refused calls in the stored settings or in the devserver's data folder. The third
// reads the replies itself, because there the error name counts and not the text.
constexpr int kCallLimitMs = 20000;
const QString kBackupKey = QStringLiteral("QBackupD");
const QString kUncleanPath = QStringLiteral("is not a clean absolute path");
const QString kControlCharacter = QStringLiteral("holds a control character");
const QString kOutsideSets = QStringLiteral("lies outside every backup set");

// One call as any program on the bus can make it, waiting for the answer.
QDBusMessage call(const QString& method, const QVariantList& arguments)
{
    QDBusMessage message = QDBusMessage::createMethodCall(kQBackupServiceName,
        platform::busnames::objectPath(kQBackupServiceName), platform::busnames::interfaceName(kQBackupServiceName),
        method);
    message.setArguments(arguments);
    // A call that gets no answer in time also comes back as an ErrorMessage, so the type alone
    // does not prove a refusal; expectAnswer checks the text as well.
    return QDBusConnection::sessionBus().call(message, QDBus::Block, kCallLimitMs);
}

// The trailing "x" puts the control character inside the name instead of at its end: "/a" becomes
// "/a", U+0001, "x".
QString withControl(const QString& path) { return path + QChar(0x01) + QStringLiteral("x"); }

// One call and what it must answer: nothing (accepted) or an error saying `error`.
struct Case {
    const char* method;
    // Must not be empty: expectAnswer takes the first entry for its label.
    QVariantList arguments;
    // A fragment to be found anywhere in the message, not the whole text.
    QString error;
};

// Uses EXPECT checks throughout, so one wrong answer does not stop the rest of a table. The label
// shows only the first argument as text; a list of two paths converts to an empty string, which
// leaves such a case labelled by its method alone.
void expectAnswer(const Case& c)
{
    const QString label = QString::fromLatin1(c.method) + u' ' + c.arguments.first().toString();
    const QDBusMessage reply = call(QString::fromLatin1(c.method), c.arguments);
    if (c.error.isEmpty()) {
        EXPECT_EQ(reply.type(), QDBusMessage::ReplyMessage) << qPrintable(label) << qPrintable(reply.errorMessage());
        return;
    }
    EXPECT_EQ(reply.type(), QDBusMessage::ErrorMessage) << qPrintable(label);
    EXPECT_TRUE(reply.errorMessage().contains(c.error)) << qPrintable(label) << qPrintable(reply.errorMessage());
    EXPECT_TRUE(reply.errorMessage().startsWith(QString::fromLatin1(c.method))) << qPrintable(label);
    // A control character is shown, never sent raw.
    EXPECT_FALSE(reply.errorMessage().contains(QChar(0x01))) << qPrintable(label);
}

class BackupServiceArguments : public BackupServiceFixture {
protected:
    // These tests run once, in the second entry of kFollowModes, not once per mode.
    const FollowMode& followMode() const override { return kFollowModes[1]; }

    QVariantMap backupSettings() const { return m_domain.subDictionary(kBackupKey); }

    // Starts the service with the test's folder as its one set, first pass done.
    void startWithTheSet()
    {
        writeFile(m_folder.filePath(QStringLiteral("kept.txt")), "kept\n");
        m_client.addBackupPath(m_folder.path(), m_folder.path());
        ASSERT_TRUE(pollUntil([this] { return status() == kBackupCompleted; }, kServerFollowLimit));
    }

    // Takes an absolute path, so it can also ask about folders outside the set.
    bool onServer(const QString& absolutePath) const
    {
        return devserver::testing::ServerItemState::read(s_server->dataFolder(), absolutePath).exists;
    }

    QTemporaryDir m_outside;
};

TEST_F(BackupServiceArguments, PathsThatCannotNameABackupSetAreRefusedWithAClearError)
{
    startWithTheSet();
    const QString folder = m_folder.path();
    // The order matters: "/clean" is added before a folder inside it is excluded. In the "/b" case
    // only the second argument is bad, which shows that both are checked. A tab counts as a
    // control character too. includeBackupPath accepts the very path that excludeBackupPath has
    // just refused.
    const QList<Case> cases = {
        {"addBackupPath", {QString(), QString()}, kUncleanPath},
        {"addBackupPath", {QStringLiteral("relative/folder"), QStringLiteral("relative/folder")}, kUncleanPath},
        {"addBackupPath", {QStringLiteral("."), QStringLiteral(".")}, kUncleanPath},
        {"addBackupPath", {QStringLiteral(".."), QStringLiteral("..")}, kUncleanPath},
        {"addBackupPath", {folder + "/./a", folder + "/./a"}, kUncleanPath},
        {"addBackupPath", {folder + "/../a", folder + "/../a"}, kUncleanPath},
        {"addBackupPath", {withControl(folder + "/a"), withControl(folder + "/a")}, kUncleanPath},
        {"addBackupPath", {folder + "/b", withControl(folder + "/b")}, kUncleanPath},
        {"addBackupPath", {folder + "/tab\tname", folder + "/tab\tname"}, kUncleanPath},
        {"setBackupPaths", {QStringList{folder, withControl(folder + "/c")}}, kUncleanPath},
        {"setExcludedPaths", {QStringList{withControl(folder + "/d")}}, kControlCharacter},
        {"excludeBackupPath", {withControl(folder + "/e")}, kControlCharacter},
        {"includeBackupPath", {withControl(folder + "/e")}, QString()},
        {"setStandardExclusions", {withControl(folder), folder}, kControlCharacter},
        {"addBackupPath", {folder + "/clean", folder + "/clean"}, QString()},
        {"excludeBackupPath", {folder + "/clean/tmp"}, QString()},
    };
    for (const Case& c : cases) {
        expectAnswer(c);
        // XML 1.0 cannot hold U+0001, so a stored one would make the file unreadable. Checking
        // after each case names the method that did it.
        EXPECT_EQ(platform::testing::xmlProblemOf(m_domain.filePath()), QString()) << c.method;
    }
    const QVariantMap settings = backupSettings();
    // Map keys come out sorted, so the folder precedes its own subfolder. The exact comparison
    // shows that no refused path was stored and that the refused setBackupPaths left the existing
    // set alone.
    EXPECT_EQ(settings.value(QStringLiteral("backuppedPaths")).toMap().keys(),
              (QStringList{folder, folder + "/clean"}));
    EXPECT_TRUE(settings.value(QStringLiteral("excludedPaths")).toStringList().contains(folder + "/clean/tmp"));
    for (const QString& excluded : settings.value(QStringLiteral("excludedPaths")).toStringList())
        EXPECT_FALSE(excluded.contains(QChar(0x01))) << qPrintable(excluded);
    m_client.removeBackupPath(folder + "/clean");
}

TEST_F(BackupServiceArguments, OnlyFoldersInsideABackupSetAreUploadedOnRequest)
{
    ASSERT_TRUE(m_outside.isValid());
    const QString secret = m_outside.filePath(QStringLiteral("token.plist"));
    writeFile(secret, "<token/>\n");
    startWithTheSet();
    // Written after the first pass has completed, so that pass cannot have sent it.
    const QString added = m_folder.filePath(QStringLiteral("sub/added.txt"));
    writeFile(added, "added\n");

    // The "/../" path leads out of the set, yet the answer is about its form: that check comes
    // before the search for a set. "/" contains the set but lies in none. The accepted upload
    // stays last, because the wait below relies on the refused calls having gone first.
    const QList<Case> cases = {
        {"localSnapshotChanged", {m_outside.path(), false}, kOutsideSets},
        {"localSnapshotChanged", {m_outside.path(), true}, kOutsideSets},
        {"localSnapshotChanged", {m_folder.path() + QStringLiteral("/../") + QFileInfo(m_outside.path()).fileName(), false},
         kUncleanPath},
        {"localSnapshotChanged", {QStringLiteral("/"), false}, kOutsideSets},
        {"backupPath", {m_outside.path(), QStringLiteral("session")}, kOutsideSets},
        {"includeBackupPath", {m_outside.path()}, QString()},
        {"localSnapshotChanged", {m_folder.filePath(QStringLiteral("sub")), false}, QString()},
    };
    for (const Case& c : cases)
        expectAnswer(c);
    // The upload asked for inside the set arrives; by then the refused ones
    // would have been queued before it.
    EXPECT_TRUE(pollUntil([&] { return onServer(added); }, kServerFollowLimit));
    EXPECT_TRUE(pollUntil([this] { return status() == kBackupCompleted; }, kServerFollowLimit));
    // Absence means something only after the waits above; checked earlier, it would hold simply
    // because nothing had been sent yet.
    EXPECT_FALSE(onServer(secret));
    EXPECT_FALSE(onServer(m_outside.path()));
}

TEST_F(BackupServiceArguments, AnArgumentOfAnotherTypeThanDeclaredIsInvalid)
{
    startWithTheSet();
    struct TypeCase {
        const char* label;
        QVariant value;
        bool accepted;
    };
    // The C++ type inside each QVariant decides the type sent on the bus: qint32, uchar and
    // QString each travel as something other than a boolean. The values 1, 0 and "true" would
    // convert easily, so a refusal shows that no conversion takes place.
    const QList<TypeCase> cases = {
        {"integer 1", QVariant::fromValue(qint32(1)), false},
        {"integer 0", QVariant::fromValue(qint32(0)), false},
        {"byte", QVariant::fromValue(uchar(1)), false},
        {"string", QStringLiteral("true"), false},
        {"boolean", true, true},
    };
    for (const TypeCase& c : cases) {
        const QDBusMessage reply = call(QStringLiteral("setDebugLog"), {c.value});
        if (c.accepted) {
            EXPECT_EQ(reply.type(), QDBusMessage::ReplyMessage) << c.label;
            continue;
        }
        EXPECT_EQ(reply.type(), QDBusMessage::ErrorMessage) << c.label;
        EXPECT_EQ(reply.errorName(), QDBusError::errorString(QDBusError::InvalidArgs)) << c.label;
    }
    // The accepted case switched the debug log on; this switches it off again.
    call(QStringLiteral("setDebugLog"), {false});
}

} // namespace
