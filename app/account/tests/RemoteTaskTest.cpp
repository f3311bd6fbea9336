/*
 * Sends server tasks through the executor and checks the traces a task can leave: the stored
 * settings, the ordered record of service calls and the result request. The task tests share one
 * helper that hands back the result a task sent, or nothing when it sent none. Table tests put the
 * settings back before each row but let the record of calls and requests run on, so they compare
 * against counts taken before the row. The job answers are checked on the job object directly, and
 * the last test reads a backup history in a temporary home without the fixture.
 */
#include "app/account/QVAccountSettings.h"
#include "app/account/QVHistoryLastBackup.h"
#include "app/account/QVRemoteTaskExecutor.h"
#include "app/account/QVServerJobs.h"
#include "app/account/tests/AccountFixture.h"

#include "core/history/BackupSet.h"
#include "platform/paths/Paths.h"
#include "platform/testsupport/XmlReadBack.h"
#include "platform/values/PropertyList.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>

namespace {

// Written without a leading slash because the scripted service drops it before recording a path.
// With the slash every count would be zero and each task would seem to send no result.
const QString kTaskResultPath = QStringLiteral("api/2/qss/task_result");

class RemoteTasks : public AccountFixture {
protected:
    // These steps run before each test body, so run() can use api without creating it first.
    void SetUp() override
    {
        AccountFixture::SetUp();
        makeApi();
        goOnline();
    }

    // Runs one task; the result it sent, when it sent one.
    std::optional<QVariantMap> run(const QString& name, const std::optional<QString>& arguments = std::nullopt)
    {
        // The service keeps every request of the test, so an earlier task's result may already be
        // there. With two results before and two after, this task sent none; with three, the third
        // is its own.
        const int before = service.count(kTaskResultPath);
        QVariantMap entry{{QStringLiteral("task_name"), name}};
        // No argument leaves the key out instead of storing empty text, so a test can try the two
        // inputs apart.
        if (arguments)
            entry.insert(QStringLiteral("task_args"), *arguments);
        api->executor().executeRemoteTask(entry);
        // Read as soon as the executor returns, without waiting: a result sent later would count
        // as none.
        const QList<ScriptedAccountService::Seen> results = service.requests(kTaskResultPath);
        if (results.size() == before)
            return std::nullopt;
        // If a task sent several results, only the last one is seen here.
        return results.last().parameters;
    }
};

// One row of the number table: a task with its argument, and what the settings and the result must
// show afterwards.
struct SettingCase {
    const char* task;
    // Empty means that the task arrives without an argument.
    std::optional<QString> arguments;
    const char* key;
    QVariant stored; // invalid: nothing stored
    bool result;
};

TEST_F(RemoteTasks, NumberTasksStoreCheckedValues)
{
    // Text that is no number falls back to a default and still reports true: a leading space, a
    // missing argument and a number too large for the type all count as such. A number that can be
    // read but is out of range is refused and stores nothing. The chunk size is given in
    // thousands, so 4096 is stored as 4096000 and the default 2048 as 2048000. Zero is refused for
    // the chunk size and the parallel transfers, whereas the version number goes down to -1 and is
    // refused at -3.
    const QList<SettingCase> cases = {
        {"change_chunk_size", QStringLiteral("4096"), "chunkSize", qint64(4096000), true},
        {"change_chunk_size", QStringLiteral("abc"), "chunkSize", qint64(2048000), true},
        {"change_chunk_size", QStringLiteral(" 4096"), "chunkSize", qint64(2048000), true},
        {"change_chunk_size", std::nullopt, "chunkSize", qint64(2048000), true},
        {"change_chunk_size", QStringLiteral("99999999999999999999"), "chunkSize", qint64(2048000), true},
        {"change_chunk_size", QStringLiteral("0"), "chunkSize", {}, false},
        {"change_chunk_size", QStringLiteral("-5"), "chunkSize", {}, false},
        {"change_max_parallel_upload", QStringLiteral(""), "maxParallelUpload", qint64(2), true},
        {"change_max_parallel_upload", QStringLiteral("8"), "maxParallelUpload", qint64(8), true},
        {"change_max_parallel_upload", QStringLiteral("0"), "maxParallelUpload", {}, false},
        {"change_max_parallel_download", QStringLiteral("+3"), "maxParallelDownload", qint64(3), true},
        {"change_max_parallel_download", QStringLiteral("-1"), "maxParallelDownload", {}, false},
        {"change_max_version_num", QStringLiteral("x"), "maxVersionNum", qint64(0), true},
        {"change_max_version_num", QStringLiteral("-1"), "maxVersionNum", qint64(-1), true},
        {"change_max_version_num", QStringLiteral("-3"), "maxVersionNum", {}, false},
        {"change_local_file_delete", QStringLiteral("30"), "numOfDaysBeforDeleteDeletedLocallyfile", qint64(30), true},
    };
    for (const SettingCase& c : cases) {
        // Starting over removes the value of the row before; otherwise a refused row would still
        // find the number that an accepted one stored under the same key.
        setBackupSettings({{QStringLiteral("keep"), 1}});
        // The call record is not cleared between rows, so the closes are counted as a difference:
        // one for an accepted value, none for a refused one.
        const int closesBefore = int(services.calls().count(QStringLiteral("closeBackupClient")));
        const std::optional<QVariantMap> result = run(QString::fromLatin1(c.task), c.arguments);
        const QString label = QStringLiteral("%1(%2)").arg(QString::fromLatin1(c.task), c.arguments.value_or("none"));
        // An assertion that ends the test, because the lines below dereference the result.
        ASSERT_TRUE(result) << qPrintable(label);
        EXPECT_EQ(result->value(QStringLiteral("result")), c.result) << qPrintable(label);
        EXPECT_EQ(result->value(QStringLiteral("task_name")), QString::fromLatin1(c.task)) << qPrintable(label);
        // These tasks send no output text, not even when they refuse a value; the status report
        // further down does.
        EXPECT_FALSE(result->contains(QStringLiteral("client_output"))) << qPrintable(label);
        // A missing key reads as an invalid variant, which equals the empty expectation of the
        // refused rows, so this also proves that nothing was stored.
        EXPECT_EQ(backupSettings().value(QString::fromLatin1(c.key)), c.stored) << qPrintable(label);
        // The unrelated entry has to survive, which shows that a task changes its own key and does
        // not replace the whole map.
        EXPECT_EQ(backupSettings().value(QStringLiteral("keep")), 1) << qPrintable(label);
        EXPECT_EQ(services.calls().count(QStringLiteral("closeBackupClient")) - closesBefore, c.result ? 1 : 0)
            << qPrintable(label);
    }
}

TEST_F(RemoteTasks, WithoutBackupSettingsNothingIsStoredAndTheTaskReportsFalse)
{
    // A plain number within range, so the missing settings are the only reason left for the
    // refusal.
    const std::optional<QVariantMap> result = run(QStringLiteral("change_max_parallel_download"), QStringLiteral("4"));
    ASSERT_TRUE(result);
    EXPECT_EQ(result->value(QStringLiteral("result")), false);
    // The task must not create the group just to have a place for its value.
    EXPECT_FALSE(settings().contains(QStringLiteral("QBackupD")));
    EXPECT_TRUE(services.calls().isEmpty());
}

TEST_F(RemoteTasks, AddressTasksTakeHttpsAddressesOnly)
{
    // Empty maps are enough for the two groups to count as present. With no backup group at all,
    // the test above shows a task reporting false.
    setBackupSettings({});
    accountsettings::domain().setValue(QStringLiteral("QSyncVaskD"), QVariantMap{});
    struct Case {
        const char* task;
        const char* address;
        bool result;
    };
    // The refused rows differ in kind: a scheme other than https, a user name and password inside
    // an https address, and text that is no address. A port is accepted.
    for (const Case& c : {Case{"change_qbackupdApiUrl", "https://backup.example:8443", true},
                          Case{"change_qbackupdApiUrl", "http://backup.example", false},
                          Case{"change_qsyncApiUrl", "https://sync.example", true},
                          Case{"change_qsyncApiUrl", "https://user:pw@sync.example", false},
                          Case{"change_vaskApiUrl", "https://api2.example", true},
                          Case{"change_vaskApiUrl", "ftp://api2.example", false},
                          Case{"change_vaskApiUrl", "not a url", false}}) {
        const std::optional<QVariantMap> result = run(QString::fromLatin1(c.task), QString::fromLatin1(c.address));
        ASSERT_TRUE(result) << c.task << " " << c.address;
        EXPECT_EQ(result->value(QStringLiteral("result")), c.result) << c.task << " " << c.address;
    }
    // For each task the accepted address comes before the refused ones, so finding it here also
    // shows that no refused address overwrote it.
    EXPECT_EQ(backupSettings().value(QStringLiteral("qBackupDUrl")), QStringLiteral("https://backup.example:8443"));
    EXPECT_EQ(settings().value(QStringLiteral("QSyncVaskD")).toMap().value(QStringLiteral("qSyncVaskDUrl")),
              QStringLiteral("https://sync.example"));
    // This address is stored at the top level of the settings, while the other two sit inside
    // their group.
    EXPECT_EQ(settings().value(QStringLiteral("VaskAPIURL")), QStringLiteral("https://api2.example"));
    // The full list is compared: an accepted backup or sync address closes its own client once,
    // and neither the third address nor a refused one closes anything.
    EXPECT_EQ(services.calls(), (QStringList{QStringLiteral("closeBackupClient"), QStringLiteral("closeSyncClient")}));
}

TEST_F(RemoteTasks, AddressTaskWithoutArgumentChangesAndReportsNothing)
{
    // This checks that no result was sent at all, not that a result was false. A number task
    // without an argument behaves differently: it stores its default and reports true.
    for (const char* task : {"change_vaskApiUrl", "change_qbackupdApiUrl", "change_qsyncApiUrl"})
        EXPECT_FALSE(run(QString::fromLatin1(task))) << task;
    EXPECT_EQ(settings().value(QStringLiteral("VaskAPIURL")), QStringLiteral("https://api.test:8443"));
}

TEST_F(RemoteTasks, PathListsNameOnlyThisUsersFolders)
{
    const QString home = this->home.path();
    struct Case {
        const char* task;
        std::optional<QString> arguments;
        // Empty for a refused row as well, where the untouched settings are checked instead.
        QStringList paths; // what is stored and handed on when accepted
        bool result;
    };
    // Entries are split at commas, trimmed, and dropped when empty, so "~/Documents, ~/Pictures,,"
    // gives two paths, with "~" replaced by the home. A single bad entry refuses the whole list,
    // as "~/Documents,~/.ssh" shows. Refused are relative paths, paths with "..", system folders,
    // secret stores, the program's own data and settings, and characters such as 0x01 or 0xFFFE.
    // An empty or missing list is valid and stores an empty one.
    const QList<Case> cases = {
        {"change_inclusion_list", QStringLiteral("~/Documents,/media/tester/Data"),
         {home + QStringLiteral("/Documents"), QStringLiteral("/media/tester/Data")}, true},
        {"change_inclusion_list", QStringLiteral("~/Documents, ~/Pictures,,"),
         {home + QStringLiteral("/Documents"), home + QStringLiteral("/Pictures")}, true},
        {"change_inclusion_list", QStringLiteral(""), {}, true},
        {"change_inclusion_list", QStringLiteral("~/Documents,~/.ssh"), {}, false},
        {"change_inclusion_list", QStringLiteral("~/.local/share/keyrings"), {}, false},
        {"change_inclusion_list", QStringLiteral("/a/../b"), {}, false},
        {"change_inclusion_list", home + QStringLiteral("/x/../.gnupg"), {}, false},
        {"change_inclusion_list", QStringLiteral("/etc"), {}, false},
        {"change_inclusion_list", QStringLiteral("Documents"), {}, false},
        {"change_inclusion_list", QStringLiteral("~/Docu") + QChar(0x01) + QStringLiteral("ments"), {}, false},
        {"change_inclusion_list", QStringLiteral("~/Documents,~/a") + QChar(0x1B) + QStringLiteral("b"), {}, false},
        {"change_inclusion_list", QStringLiteral("~/a") + QChar(0xFFFE), {}, false},
        {"change_inclusion_list", QStringLiteral("~/.config/com.veltranic.QuarnDrive-Vask.plist"), {}, false},
        {"change_inclusion_list", QStringLiteral("~/.local/share/QBackupD"), {}, false},
        {"change_exclusion_list", QStringLiteral("~/Documents/x") + QChar(0x7F), {}, false},
        {"change_exclusion_list", std::nullopt, {}, true},
        {"change_exclusion_list", QStringLiteral("~/Documents/tmp"), {home + QStringLiteral("/Documents/tmp")}, true},
        {"change_exclusion_list", QStringLiteral("~/.gnupg"), {}, false},
    };
    for (const Case& c : cases) {
        const bool inclusions = QByteArray(c.task) == "change_inclusion_list";
        const QString key = inclusions ? QStringLiteral("backuppedPaths") : QStringLiteral("excludedPaths");
        // A plain string is neither the map nor the list that an accepted task stores, so a
        // refused task that wrote even an empty value would be noticed.
        const QVariant before = QStringLiteral("untouched");
        setBackupSettings({{key, before}});
        const int handedBefore = int(services.calls().size());
        const std::optional<QVariantMap> result = run(QString::fromLatin1(c.task), c.arguments);
        const QString label = QStringLiteral("%1(%2)").arg(QString::fromLatin1(c.task), c.arguments.value_or("none"));
        ASSERT_TRUE(result) << qPrintable(label);
        EXPECT_EQ(result->value(QStringLiteral("result")), c.result) << qPrintable(label);
        if (!c.result) {
            // A refusal has to leave both sides alone: the stored value stays and the service
            // receives no call, so the two cannot drift apart.
            EXPECT_EQ(backupSettings().value(key), before) << qPrintable(label);
            EXPECT_EQ(services.calls().size(), handedBefore) << qPrintable(label);
            continue;
        }
        if (inclusions) {
            // Inclusions are stored as a map with each path as both key and value, exclusions as a
            // plain list. The service receives a list in the order of the argument in both cases.
            QVariantMap expected;
            for (const QString& path : c.paths)
                expected.insert(path, path);
            EXPECT_EQ(backupSettings().value(key).toMap(), expected) << qPrintable(label);
            EXPECT_EQ(services.backupPaths(), c.paths) << qPrintable(label);
        } else {
            EXPECT_EQ(backupSettings().value(key).toStringList(), c.paths) << qPrintable(label);
            EXPECT_EQ(services.excludedPaths(), c.paths) << qPrintable(label);
        }
        // Closing the client has to be the last call, after the new paths were handed over.
        EXPECT_EQ(services.calls().last(), QStringLiteral("closeBackupClient")) << qPrintable(label);
    }
}

// A refused list leaves the settings file as it was; an accepted one leaves a
// file any XML reader takes.
TEST_F(RemoteTasks, PathListsWithControlCharactersLeaveTheSettingsReadable)
{
    // Gives the settings file a known, readable content before the first task, so that every later
    // check has something to compare with.
    setBackupSettings({{QStringLiteral("backuppedPaths"), QVariantMap{}}});
    const QString file = accountsettings::domain().filePath();
    // The four below 0x20 are not allowed in XML 1.0 at all. 0x7F and 0x9B are allowed there, yet
    // the tasks refuse them too.
    for (const QChar control : {QChar(0x01), QChar(0x08), QChar(0x0B), QChar(0x1F), QChar(0x7F), QChar(0x9B)}) {
        for (const char* task : {"change_inclusion_list", "change_exclusion_list"}) {
            // The valid folder in front would show up in the settings if a task stored the good
            // part of a bad list.
            const QString arguments = QStringLiteral("~/Documents,~/x") + control + QStringLiteral("y");
            const std::optional<QVariantMap> result = run(QString::fromLatin1(task), arguments);
            ASSERT_TRUE(result) << task << " " << int(control.unicode());
            EXPECT_EQ(result->value(QStringLiteral("result")), false) << task << " " << int(control.unicode());
            // Checked after each task and not once at the end, so a failure names the task and
            // character that damaged the file. An empty string means no problem was found.
            EXPECT_EQ(platform::testing::xmlProblemOf(file), QString()) << task << " " << int(control.unicode());
            EXPECT_EQ(backupSettings().value(QStringLiteral("backuppedPaths")), QVariantMap{}) << task;
        }
    }
    // One check covers all twelve runs, six characters with two tasks each.
    EXPECT_TRUE(services.calls().isEmpty());
}

// "~", "~/" and the home's own path reach every secret store below the home;
// none of them may go to the server when a server task adds the folder.
TEST_F(RemoteTasks, AServerInclusionNeverBringsTheSecretStores)
{
    const QString home = this->home.path();
    const QString data = platform::paths::applicationSupport();
    const QString settings = platform::paths::preferences();
    const QStringList homeSecrets{home + "/.ssh", home + "/.gnupg", home + "/.local/share/keyrings",
                                  home + "/.local/share/kwalletd", home + "/.kde/share/apps/kwallet",
                                  home + "/.kde4/share/apps/kwallet"};
    const QStringList ownData{data + "/QuarnDrive Vask", data + "/QBackupD", data + "/QuarnSync Vask"};
    const QStringList ownSettings{settings + "/com.veltranic.QuarnDrive-Vask.plist",
                                  settings + "/com.veltranic.QuarnDrive-Vask.QuarnRestore.plist"};
    // What has to be left out when the whole home is added: six stores of keys and passwords,
    // three data folders and two settings files, eleven in all.
    const QStringList everything = homeSecrets + ownData + ownSettings;
    struct Case {
        QString arguments;
        bool result;
        QStringList excluded; // what the task adds to the exclusions
    };
    // A folder above a store is accepted and the store excluded, while a store itself, or a path
    // inside one, is refused, and so is the parent of the home. Only the stores below the given
    // folder are added: "~/.local" brings five and "~/Documents" none. "~/.kde" must not bring the
    // store under "~/.kde4", although the two names begin alike.
    const QList<Case> cases = {
        {QStringLiteral("~"), true, everything},
        {QStringLiteral("~/"), true, everything},
        {home, true, everything},
        {home + u'/', true, everything},
        {QFileInfo(home).path(), false, {}},
        {QStringLiteral("~/.local"), true,
         QStringList{home + "/.local/share/keyrings", home + "/.local/share/kwalletd"} + ownData},
        {QStringLiteral("~/.config"), true, ownSettings},
        {QStringLiteral("~/Documents"), true, {}},
        {QStringLiteral("~/Documents,~/.kde"), true, {home + "/.kde/share/apps/kwallet"}},
        {QStringLiteral("~/.ssh"), false, {}},
        {QStringLiteral("~/.kde/share/apps/kwallet/x"), false, {}},
    };
    for (const Case& c : cases) {
        const QString label = c.arguments;
        // The entry already present shows that new exclusions are added to the user's list and do
        // not replace it.
        setBackupSettings({{QStringLiteral("excludedPaths"), QStringList{QStringLiteral("/kept")}}});
        const qsizetype callsBefore = services.calls().size();
        // The added exclusions pile up over the rows, so each row looks only at those behind this
        // mark.
        const qsizetype addedBefore = services.addedExclusions().size();
        const std::optional<QVariantMap> result = run(QStringLiteral("change_inclusion_list"), c.arguments);
        ASSERT_TRUE(result) << qPrintable(label);
        EXPECT_EQ(result->value(QStringLiteral("result")), c.result) << qPrintable(label);
        QStringList excluded = backupSettings().value(QStringLiteral("excludedPaths")).toStringList();
        QStringList added = services.addedExclusions().mid(addedBefore);
        // Sorted because the order of the exclusions is not part of the rule. The comparison below
        // puts "/kept" first, which fits only while the other paths sort after it.
        excluded.sort();
        added.sort();
        QStringList expected = c.excluded;
        expected.sort();
        EXPECT_EQ(added, expected) << qPrintable(label);
        EXPECT_EQ(excluded, (QStringList{QStringLiteral("/kept")} + expected)) << qPrintable(label);
        // Every exclusion reaches the service before the folders do.
        const QStringList calls = services.calls().mid(callsBefore);
        // Each exclusion is one call, so the position of the folder call equals their number: 11
        // for "~", 0 for "~/Documents". Any other call in front would fail this too.
        if (c.result) {
            EXPECT_EQ(calls.indexOf(QStringLiteral("setBackupPaths")), expected.size()) << qPrintable(label);
        }
    }

    // Folders the user chose keep the user's choice; a server list that
    // replaces the exclusions keeps those of the secret stores.
    setBackupSettings({{QStringLiteral("backuppedPaths"), QVariantMap{{home, home}}},
                       {QStringLiteral("excludedPaths"), QStringList{home + "/.gnupg"}}});
    // The home is already among the stored folders here, so sending it again must add nothing,
    // even though only one store is excluded.
    const qsizetype addedBefore = services.addedExclusions().size();
    ASSERT_TRUE(run(QStringLiteral("change_inclusion_list"), home));
    EXPECT_EQ(services.addedExclusions().size(), addedBefore);
    // The new list replaces the exclusions, but the store that was excluded before is put back
    // behind it. The order is compared exactly, in the settings and in what the service receives.
    ASSERT_TRUE(run(QStringLiteral("change_exclusion_list"), QStringLiteral("~/Documents/tmp")));
    EXPECT_EQ(backupSettings().value(QStringLiteral("excludedPaths")).toStringList(),
              (QStringList{home + "/Documents/tmp", home + "/.gnupg"}));
    EXPECT_EQ(services.excludedPaths(), (QStringList{home + "/Documents/tmp", home + "/.gnupg"}));
}

TEST_F(RemoteTasks, BackupStatusReportCarriesTheLastBackup)
{
    const QVariantMap completed{{QStringLiteral("qbackupdStatusBackupCompleted"),
                                 QVariantMap{{QStringLiteral("at"), QStringLiteral("2026-12-01 10:00:00")}}}};
    struct Case {
        std::optional<QVariantMap> status;
        std::optional<QString> history;
        QVariant lastBackup;
    };
    // A completion date inside the status wins over the history, so 2026-12-01 is reported
    // although the history says 2026-11-30. Without it the history is used, and with neither the
    // report has no date.
    const QList<Case> cases = {
        {QVariantMap{{QStringLiteral("status"), QStringLiteral("qbackupdStatusIdle")}, {QStringLiteral("info"), completed}},
         QStringLiteral("2026-11-30 09:00:00"), QStringLiteral("2026-12-01 10:00:00")},
        {QVariantMap{{QStringLiteral("status"), QStringLiteral("qbackupdStatusIdle")}}, QStringLiteral("2026-11-30 09:00:00"),
         QStringLiteral("2026-11-30 09:00:00")},
        {QVariantMap{{QStringLiteral("status"), QStringLiteral("qbackupdStatusIdle")}}, std::nullopt, QVariant()},
        {std::nullopt, std::nullopt, QVariant()},
    };
    for (qsizetype i = 0; i < cases.size(); ++i) {
        services.status = cases[i].status;
        services.historyLastBackup = cases[i].history;
        const std::optional<QVariantMap> result = run(QStringLiteral("get_backup_status"));
        ASSERT_TRUE(result) << i;
        // The task reports true in every row, even in the last one, where the service has no
        // status to give.
        EXPECT_EQ(result->value(QStringLiteral("result")), true) << i;
        // The report travels as JSON text inside the result, so it is parsed again before its
        // members can be compared.
        const QVariantMap output =
            QJsonDocument::fromJson(result->value(QStringLiteral("client_output")).toString().toUtf8()).toVariant().toMap();
        EXPECT_EQ(output.value(QStringLiteral("last_backup")), cases[i].lastBackup) << i;
        EXPECT_EQ(output.value(QStringLiteral("status")), cases[i].status.value_or(QVariantMap()).value(QStringLiteral("status")))
            << i;
    }
}

TEST_F(RemoteTasks, TaskResultCarriesTheBuildNumbersAndTypedValues)
{
    machine->setStartOperationLevel(QVNeoAppDelegate::kLevelDone);
    const std::optional<QVariantMap> result = run(QStringLiteral("update_account_info"));
    ASSERT_TRUE(result);
    // The type is checked because toBool() would also turn the number 1 or the text "true" into
    // true.
    EXPECT_EQ(result->value(QStringLiteral("result")).typeId(), QMetaType::Bool);
    EXPECT_EQ(result->value(QStringLiteral("old_qv_build_version")), 59100);
    EXPECT_EQ(result->value(QStringLiteral("new_qv_build_version")).toLongLong(), machine->currentVersion().value_or(0));
    // The account information asked for may already have brought a new token.
    EXPECT_FALSE(result->value(QStringLiteral("auth_token")).toString().isEmpty());
    // The account request may go out after the task result, so the test waits for it instead of
    // counting at once.
    ASSERT_TRUE(waitFor([&] { return service.count(QStringLiteral("api/1/client_account_info")) == 1; }));
}

TEST_F(RemoteTasks, TaskResultWithoutTokenCarriesNullForAMissingPassword)
{
    // With the token gone and a user name that has no stored password, the result has no
    // credential left to carry.
    data.updateAccountInfo([](QVariantMap& info) {
        info.remove(QStringLiteral("Quarn Token"));
        info.insert(QStringLiteral("Quarn Username"), QStringLiteral("nobody-in-keychain"));
    });
    const std::optional<QVariantMap> result = run(QStringLiteral("update_account_info"));
    ASSERT_TRUE(result);
    // Presence is checked first, since reading a missing key also gives a null value and would let
    // the next check pass.
    ASSERT_TRUE(result->contains(QStringLiteral("password")));
    EXPECT_TRUE(result->value(QStringLiteral("password")).isNull());
}

TEST_F(RemoteTasks, CacheRebuildRemovesTheRemoteSnapshot)
{
    const QString folder = QDir(platform::paths::applicationSupport()).filePath(QStringLiteral("QBackupD"));
    ASSERT_TRUE(QDir().mkpath(folder));
    // An empty file will do, because the task has to remove it and not read it.
    QFile database(folder + QStringLiteral("/remote_snap.db"));
    ASSERT_TRUE(database.open(QIODevice::WriteOnly));
    database.close();
    std::optional<QVariantMap> result = run(QStringLiteral("rebuild_qbackupd_cache"));
    ASSERT_TRUE(result);
    EXPECT_EQ(result->value(QStringLiteral("result")), true);
    EXPECT_FALSE(QFile::exists(database.fileName()));
    EXPECT_EQ(services.calls(), QStringList{QStringLiteral("closeBackupClient")});

    // A cache that cannot be removed is reported as a failure.
    ASSERT_TRUE(QDir().mkpath(folder + QStringLiteral("/remote_snap.db/inside")));
    // A folder with content now stands at the path of the database, which removing a file cannot
    // clear away, whatever the permissions are.
    result = run(QStringLiteral("rebuild_qbackupd_cache"));
    ASSERT_TRUE(result);
    EXPECT_EQ(result->value(QStringLiteral("result")), false);
}

TEST_F(RemoteTasks, FixVersionZeroSubmitsTheServiceListAsAJob)
{
    services.fixList = QVariantList{QStringLiteral("/a"), QStringLiteral("/b")};
    // The list goes out as a job of its own, and no task result is sent for it.
    EXPECT_FALSE(run(QStringLiteral("fix_version_zero")));
    const QList<ScriptedAccountService::Seen> jobs = service.requests(QStringLiteral("api/2/qss/submit_job"));
    ASSERT_EQ(jobs.size(), 1);
    const QVariantMap job = jobs[0].parameters;
    EXPECT_EQ(job.value(QStringLiteral("job_name")), QStringLiteral("fix_version_zero"));
    EXPECT_EQ(job.value(QStringLiteral("service")), QStringLiteral("qbackupd"));
    EXPECT_EQ(job.value(QStringLiteral("auth_token")), kToken);
    // The file travels as property list text within the parameters, so it is decoded and compared
    // with the list the service gave.
    EXPECT_EQ(platform::PropertyList::fromData(job.value(QStringLiteral("file")).toString().toUtf8()),
              QVariant(*services.fixList));
    // Nothing is left behind in the temporary folder.
    EXPECT_TRUE(QDir(QDir::tempPath()).entryList(QDir::Files).filter(kDevice).isEmpty());

    // Without a list there is nothing to submit, so the count stays at the one job from above.
    services.fixList.reset();
    run(QStringLiteral("fix_version_zero"));
    EXPECT_EQ(service.count(QStringLiteral("api/2/qss/submit_job")), 1);
}

TEST_F(RemoteTasks, SubmittedJobTellsSuccessFromTheAnswer)
{
    const QString path = QStringLiteral("api/2/qss/submit_job");
    const QVariantMap refused{{QStringLiteral("body"), QVariantMap{{QStringLiteral("status"), QStringLiteral("error")}}}};
    const QVariantMap accepted{{QStringLiteral("body"), QVariantMap{{QStringLiteral("status"), QStringLiteral("success")}}}};
    // The status in the body decides, not the HTTP code: 503 with "success" counts as done, while
    // 200 with an empty body does not.
    for (const auto& [status, answer, expected] :
         {std::tuple{490ull, refused, false}, std::tuple{503ull, accepted, true}, std::tuple{500ull, refused, false},
          std::tuple{200ull, QVariantMap{{QStringLiteral("body"), QVariantMap{}}}, false}}) {
        service.answer(path, status, answer);
        // Called directly because the task that submits a job sends no result from which the
        // outcome could be read.
        EXPECT_EQ(api->jobs().submitServerJob(QStringLiteral("job"), QVariantMap{}, QStringLiteral("qbackupd")), expected)
            << status;
    }
}

} // namespace

namespace {

TEST(HistoryLastBackup, NewestCompletedSessionOfTheHistory)
{
    // Has to exist before the history is touched, so that the sessions are saved in a temporary
    // home and not in that of the user running the tests.
    platform::testing::TemporaryHome home;
    // An empty history gives no date at all, not an empty string.
    EXPECT_FALSE(lastBackupDateFromHistory());
    for (const QDateTime& date : {QDateTime(QDate(2026, 11, 30), QTime(9, 0)), QDateTime(QDate(2026, 12, 1), QTime(10, 5, 7))}) {
        BackupSetData session;
        session.setBackupset_path(QStringLiteral("/home/tester/Documents"));
        session.setBackupset_completed_date(date);
        BackupSet::saveBackupSetWithBackupSetData(session);
    }
    // The date comes back as text with seconds and leading zeros, the form in which the status
    // report carries it.
    EXPECT_EQ(lastBackupDateFromHistory(), QStringLiteral("2026-12-01 10:05:07"));
}

} // namespace
