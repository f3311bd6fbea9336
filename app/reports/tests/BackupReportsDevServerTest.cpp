// Report passes over a small backup history, with the mails read back from
// the stand-in's mail host and time taken from a manual clock.
#include "app/coordinator/QVSharedNeoData.h"
#include "app/reports/QVNeoBackupReports.h"
#include "app/reports/QVReportMailSender.h"
#include "core/history/BackupSet.h"
#include "core/history/CDHelper.h"
#include "core/testsupport/QVManualClock.h"
#include "devserver/testsupport/SuiteServer.h"
#include "platform/settings/SettingsDomain.h"
#include "platform/testsupport/TemporaryHome.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonObject>

#include <memory>

namespace {

using devserver::testing::SuiteServer;

// Seconds, the unit QVManualClock::advance is given throughout, so advance(60) is a minute and
// advance(kDay) a day.
constexpr double kDay = 86400;
const QString kSettingsKey = QVNeoBackupReports::kNotificationSettingsKey;
const QString kNextTime = QStringLiteral("schedulerNextTime");
const QString kDocs = QStringLiteral("/home/u/Docs");
const QString kMarkup = QStringLiteral("/home/u/<b>x</b>");

// The text is read as local time. SetUpTestSuite sets the zone to UTC first, so the times given
// here and the schedule's own local times name the same moments. A text in another form gives an
// invalid date.
QDateTime at(const char* text) { return QDateTime::fromString(QString::fromLatin1(text), "yyyy-MM-dd HH:mm:ss"); }

// Each call opens a new handle on the same domain, so what one helper stores another reads back.
// Nothing is kept between calls.
platform::SettingsDomain settings() { return platform::SettingsDomain(platform::kQuarnDomain); }

// One mail as the stand-in recorded it.
struct Mail {
    QString to;
    QString subject;
    QString html;
    QString text;
};

// The home, the history store and the server last for the whole suite, while settings, history
// rows, account data and the reports object are renewed by SetUp. A test stores its settings and
// sessions, sets the clock and calls pass(), then looks at the mails and at the next time written
// back.
class BackupReports : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // Set before the first date is read. In UTC a day is 86400 seconds long, so advancing by
        // kDay lands on the same time of the next day.
        qputenv("TZ", "UTC");
        // Before the history store first opens: it stays in this home for the whole program.
        home = new platform::testing::TemporaryHome;
        // A failed start is not noticed here: SetUp checks server.error() and fails each test with
        // its text.
        server.start();
    }
    static void TearDownTestSuite()
    {
        server.stop();
        // Deleted by hand after the server has stopped, so the directory does not last until
        // static objects are destroyed.
        delete home;
    }

    // Also called directly, once per case, by eachKindSendsOnlyWhenItsConditionHolds. It must
    // therefore give a fresh state whatever ran before in the same test. It leaves the clock
    // alone, which keeps the time the previous case set.
    void SetUp() override
    {
        ASSERT_TRUE(server.error().isEmpty()) << qPrintable(server.error());
        // The store outlives each test, and a session left over from an earlier one would count as
        // a recent backup here.
        for (const BackupSetRef& backup : CDHelper::list(BackupSet::kEntityName))
            CDHelper::deleteObject(backup);
        CDHelper::saveContext();
        // Clearing drops the report settings and the backed-up folders of the previous test. The
        // mail address and key go in again in the same update, because a pass needs them to reach
        // the server.
        ASSERT_TRUE(settings().update([](QVariantMap& domain) {
            domain.clear();
            domain.insert(QVReportMailSender::kMailUrlKey, server->baseUrl().toString());
            domain.insert(QVReportMailSender::kMailKeyKey, server->mailKey());
        }));
        // 850 of 1000 is a used share of 85%, the figure the "reached" limits below are measured
        // against: 80 and 85 send, 86 does not.
        data.setAccountInfo({{"Quarn Email", "owner@example.org"}, {"Quarn Username", "bob"},
                             {"Account Space", 1000}, {"Total Used Space", 850}});
        QVNeoBackupReports::Dependencies dependencies;
        // The clock is shared with the reports object, so advancing it here moves the time the
        // next pass sees.
        dependencies.clock = clock;
        dependencies.data = &data;
        // The angle brackets show whether a report escapes the name: it has to in the HTML table
        // and must not in the plain texts.
        dependencies.computerName = [] { return QStringLiteral("desk <1>"); };
        reports = std::make_unique<QVNeoBackupReports>(dependencies);
        // The server keeps the mails of earlier tests, so counting starts from what is already
        // recorded.
        mailsBefore = server->records("report_mail").size();
    }

    // Saves one completed session. The path and the date are what the tests vary; the figures are
    // fixed, and the 4 scanned files turn up as a cell of the completed table.
    static void backUp(const QString& path, const QDateTime& completed)
    {
        BackupSetData data;
        data.setBackupset_path(path);
        data.setBackupset_completed_date(completed);
        data.setTotal_scanned_files(4);
        data.setTotal_scanned_size(5000);
        data.setDiffsize(1000);
        data.setAdded_or_modified(2);
        BackupSet::saveBackupSetWithBackupSetData(data);
    }

    // The folders are the keys of a map, so they come back in key order and not in the order
    // given: "<b>x</b>" before "Docs" before "never". A failed assertion in this helper ends the
    // helper, not the test that called it.
    static void setBackedUpFolders(const QStringList& folders)
    {
        QVariantMap paths;
        for (const QString& folder : folders)
            paths.insert(folder, true);
        ASSERT_TRUE(settings().setValue("QBackupD", QVariantMap{{"backuppedPaths", paths}}));
    }

    // Daily reports from 1 March at noon, next due at `next`.
    static QVariantMap reportSettings(const QVariantList& options, const QString& next,
                                      const QStringList& emails = {"a@example.org", "b@example.org"})
    {
        QVariantList recipients;
        for (const QString& email : emails)
            recipients << email;
        // The interval is stored as text, which is how a value such as "every day" can get into
        // the settings. The start time stays 1 March, and `next` alone decides whether a pass
        // finds the report due.
        return {{"schedulerState", true},         {"emails", recipients},
                {"notificationOptions", options}, {"schedulerType", "daily"},
                {"schedulerStartTime", "2026-03-01 12:00:00"}, {kNextTime, next},
                {"schedulerInterval", "1"}};
    }
    static void storeReportSettings(const QVariantMap& report)
    {
        ASSERT_TRUE(settings().setValue(kSettingsKey, report));
    }
    static QVariantMap storedReportSettings() { return settings().subDictionary(kSettingsKey); }
    // Settings as JSON, where lists compare whatever their stored kind.
    static QJsonObject json(const QVariantMap& map) { return QJsonObject::fromVariantMap(map); }

    // The clock takes steps and not a date, so the step is the wanted time less the current one,
    // in seconds. Setting the same time twice is a step of zero.
    void setNow(const char* text) { clock->advance(at(text).toMSecsSinceEpoch() / 1000.0 - clock->now()); }

    // Runs one pass and answers the mails it sent.
    QList<Mail> pass()
    {
        // scheduleNotification returns while its mails are still on their way. Without the wait
        // the records could be read too early and mails would seem to be missing.
        reports->scheduleNotification();
        reports->sender().waitUntilSent();
        const QJsonArray records = server->records("report_mail");
        QList<Mail> mails;
        // Starts at the first record not yet answered. After a pass with six mails the next call
        // begins six records further on, so a pass that sends nothing gives an empty list.
        for (qsizetype i = mailsBefore; i < records.size(); ++i) {
            const QJsonObject message = records[i].toObject().value("body").toObject();
            // Reading the first address is enough, because each recipient gets a mail of their
            // own.
            mails.append({message.value("to").toArray().first().toObject().value("email").toString(),
                          message.value("subject").toString(), message.value("html").toString(),
                          message.value("text").toString()});
        }
        mailsBefore = records.size();
        return mails;
    }

    static inline platform::testing::TemporaryHome* home = nullptr;
    static inline SuiteServer server;
    std::shared_ptr<QVManualClock> clock = std::make_shared<QVManualClock>();
    QVSharedNeoData data;
    // Declared after `data`, to which it holds a pointer, so that it is destroyed before it.
    std::unique_ptr<QVNeoBackupReports> reports;
    qsizetype mailsBefore = 0;
};

// Three kinds to two recipients make six mails. The same settings then go through a tick one
// minute later and one a day later.
TEST_F(BackupReports, allThreeKindsGoToEveryRecipientWhenDueAndAgainOnTheNextDay)
{
    setNow("2026-03-10 12:00:30");
    // The two sessions are a little over five and four days old, both beyond the limit of 3 days.
    // "/home/u/never" has no session at all and counts as overdue too.
    backUp(kDocs, at("2026-03-05 09:30:10"));
    backUp(kMarkup, at("2026-03-06 10:00:00"));
    setBackedUpFolders({kDocs, kMarkup, "/home/u/never"});
    storeReportSettings(reportSettings({"completed", QVariantMap{{"nobackup", "3"}}, QVariantMap{{"reached", "80"}}},
                                       "2026-03-10 12:00:00"));

    const QList<Mail> mails = pass();

    ASSERT_EQ(mails.size(), 6);
    const QStringList subjects = {"Completed backups", "Not backed up since 3 days", "Storage reached above 80%"};
    // The mails come grouped by kind and, within a kind, by recipient. Mail 3 is thus the second
    // kind (3 / 2 = 1) to the second address (3 % 2 = 1).
    for (int i = 0; i < mails.size(); ++i) {
        EXPECT_EQ(mails[i].subject, subjects[i / 2]);
        EXPECT_EQ(mails[i].to, i % 2 == 0 ? "a@example.org" : "b@example.org");
    }
    const QString& html = mails[0].html;
    // The completed report travels as HTML with an empty text part; the other two kinds are the
    // reverse.
    EXPECT_TRUE(mails[0].text.isEmpty());
    EXPECT_TRUE(html.contains("<td>/home/u/&lt;b&gt;x&lt;/b&gt;</td><td>2026-03-06 10:00:00</td>")) << qPrintable(html);
    // The session ended at 09:30:10, but the table shows minutes, with the seconds as 00.
    EXPECT_TRUE(html.contains("<td>/home/u/Docs</td><td>2026-03-05 09:30:00</td><td>4</td>")) << qPrintable(html);
    EXPECT_TRUE(html.contains("<caption>Account bob</caption><caption>Computer desk &lt;1&gt;</caption>"));
    // A folder without a session has no row in the completed table, although the overdue text
    // further down names it.
    EXPECT_FALSE(html.contains("never"));
    EXPECT_TRUE(mails[2].html.isEmpty());
    EXPECT_TRUE(mails[2].text.contains("It has been 3 days since the last backup"));
    // Plain text is not escaped, so the markup in the folder name stays as it is.
    EXPECT_TRUE(mails[2].text.endsWith("\n /home/u/<b>x</b>\n /home/u/Docs\n /home/u/never"));
    EXPECT_TRUE(mails[4].text.contains("Storage reached above 80% \nComputer Name desk <1> \n"));
    EXPECT_EQ(storedReportSettings().value(kNextTime), "2026-03-11 12:00:00");

    // The timer's next tick, a minute on: nothing more until the next day.
    clock->advance(60);
    EXPECT_TRUE(pass().isEmpty());
    // Now 12:01:30 on the 11th, past the next time the first pass stored.
    clock->advance(kDay);
    EXPECT_EQ(pass().size(), 6);
    EXPECT_EQ(storedReportSettings().value(kNextTime), "2026-03-12 12:00:00");
}

TEST_F(BackupReports, aMissedReportTimeSendsOnceOnTheNextPass)
{
    setNow("2026-03-10 12:00:30");
    setBackedUpFolders({kDocs});
    // The machine slept through three report times.
    storeReportSettings(reportSettings({QVariantMap{{"nobackup", "0"}}}, "2026-03-07 12:00:00"));

    // One kind to two recipients: the report times slept through are not sent one by one. The
    // stored time then jumps straight past now, so the second pass finds nothing due.
    EXPECT_EQ(pass().size(), 2);
    EXPECT_EQ(storedReportSettings().value(kNextTime), "2026-03-11 12:00:00");
    EXPECT_TRUE(pass().isEmpty());
}

TEST_F(BackupReports, eachKindSendsOnlyWhenItsConditionHolds)
{
    struct Case {
        const char* name;
        QVariantList options;
        QStringList folders;
        // Empty means that no session is saved, so the folder has never been backed up.
        std::optional<QDateTime> lastBackup;
        QVariant accountSpace;
        QStringList subjects;
    };
    const QDateTime now = at("2026-03-10 12:00:30");
    // With 850 used of 1000 the limit is inclusive: 85 sends and 86 does not. An account size of 0
    // gives no share at all, so even a limit of 0 stays silent. In the last case the day count "x"
    // cannot be read, and the "reached" entry of the same option is used instead.
    const Case cases[] = {
        {"never backed up: overdue whatever the limit", {QVariantMap{{"nobackup", "30"}}}, {kDocs}, std::nullopt,
         1000, {"Not backed up since 30 days"}},
        {"backed up within the limit", {QVariantMap{{"nobackup", "3"}}}, {kDocs}, now.addDays(-1), 1000, {}},
        {"used share below the limit", {QVariantMap{{"reached", "86"}}}, {kDocs}, now, 1000, {}},
        {"used share at the limit", {QVariantMap{{"reached", "85"}}}, {kDocs}, now, 1000,
         {"Storage reached above 85%"}},
        {"account size unknown", {QVariantMap{{"reached", "0"}}}, {kDocs}, now, 0, {}},
        {"no backed-up folder: no completed report", {"completed"}, {}, now, 1000, {}},
        {"a longer option text holding completed", {"completed-backups"}, {kDocs}, now, 1000, {"Completed backups"}},
        {"a day count that is no number falls to the percentage", {QVariantMap{{"nobackup", "x"}, {"reached", "50"}}},
         {kDocs}, now, 1000, {"Storage reached above 50%"}},
    };
    for (const Case& c : cases) {
        // Removes the session and settings of the previous case; otherwise its backup would decide
        // this one.
        SetUp();
        // A real step in the first round and zero afterwards, as SetUp does not turn the clock
        // back.
        clock->advance(now.toMSecsSinceEpoch() / 1000.0 - clock->now());
        if (c.lastBackup)
            backUp(kDocs, *c.lastBackup);
        setBackedUpFolders(c.folders);
        // Comes after SetUp, which has just put the account size back to 1000.
        data.updateAccountInfo([&c](QVariantMap& info) { info.insert("Account Space", c.accountSpace); });
        // A single recipient gives one mail per kind, so the subjects can be compared as a plain
        // list.
        storeReportSettings(reportSettings(c.options, "2026-03-10 12:00:00", {"a@example.org"}));

        QStringList subjects;
        for (const Mail& mail : pass())
            subjects << mail.subject;
        EXPECT_EQ(subjects, c.subjects) << c.name;
        // A due kind moves the next time even when it sent nothing.
        EXPECT_EQ(storedReportSettings().value(kNextTime), "2026-03-11 12:00:00") << c.name;
    }
}

TEST_F(BackupReports, anEmptyRecipientListMailsTheAccountAddress)
{
    setNow("2026-03-10 12:00:30");
    // With no recipient stored, the mail goes to the "Quarn Email" of the account data from SetUp.
    // The limit of 10 is well below the used 85%, so the one kind is sure to send.
    storeReportSettings(reportSettings({QVariantMap{{"reached", "10"}}}, "2026-03-10 12:00:00", {}));
    const QList<Mail> mails = pass();
    ASSERT_EQ(mails.size(), 1);
    EXPECT_EQ(mails[0].to, "owner@example.org");
}

TEST_F(BackupReports, noMailAndNoWriteWhenReportsAreOffOrTheScheduleIsUnusable)
{
    setNow("2026-03-10 12:00:30");
    setBackedUpFolders({kDocs});
    const QVariantList options = {"completed", QVariantMap{{"nobackup", "0"}}};

    EXPECT_TRUE(pass().isEmpty());
    // An invalid value means the key is absent: a pass without settings does not leave defaults
    // behind.
    EXPECT_FALSE(settings().value(kSettingsKey).isValid()) << "no settings: none written";

    QVariantMap off = reportSettings(options, "2026-03-10 12:00:00");
    off.insert("schedulerState", false);
    storeReportSettings(off);
    EXPECT_TRUE(pass().isEmpty());
    // Comparing the whole map, next time included, shows that the pass wrote nothing back.
    EXPECT_EQ(json(storedReportSettings()), json(off));

    // Two numbers that are not positive and two texts that are no number. None gives a positive
    // step, so the report is not due although its next time has passed.
    for (const char* interval : {"0", "-2", "", "every day"}) {
        QVariantMap unusable = reportSettings(options, "2026-03-10 12:00:00");
        unusable.insert("schedulerInterval", interval);
        storeReportSettings(unusable);
        EXPECT_TRUE(pass().isEmpty()) << interval;
        EXPECT_EQ(json(storedReportSettings()), json(unusable)) << interval;
    }

    // "schedulerState" missing: the pass runs as if reports were on.
    QVariantMap unset = reportSettings(options, "2026-03-10 12:00:00");
    unset.remove("schedulerState");
    storeReportSettings(unset);
    // Two kinds to two recipients. The folder has no session here, yet the completed report still
    // goes out.
    EXPECT_EQ(pass().size(), 4);
}

TEST_F(BackupReports, thePassDoesNotWaitForTheMailHostAndClosingCancelsTheMail)
{
    setNow("2026-03-10 12:00:30");
    // The host holds the mail far longer than any pass takes.
    ASSERT_TRUE(server->setDelay(QVReportMailSender::kSendPath, 120'000));
    storeReportSettings(reportSettings({QVariantMap{{"reached", "10"}}}, "2026-03-10 12:00:00", {"a@example.org"}));

    // Called directly and not through pass(), which would wait for the mail the host is holding
    // back.
    reports->scheduleNotification();
    // Back from the pass while the host still holds the mail.
    EXPECT_EQ(storedReportSettings().value(kNextTime), "2026-03-11 12:00:00");
    // Destroying the reports object while its mail is under way must cancel that mail and must not
    // wait for the host.
    reports.reset();
    // The server is shared by the suite, so the delay must not reach the tests that follow.
    ASSERT_TRUE(server->resetHooks());
    EXPECT_EQ(server->records("report_mail").size(), mailsBefore);
}

TEST_F(BackupReports, mailsGoOnlyOverHttps)
{
    setNow("2026-03-10 12:00:30");
    QUrl plain = server->baseUrl();
    // Host and port stay the same, so the scheme is the one difference from the address the other
    // tests send to.
    plain.setScheme("http");
    ASSERT_TRUE(settings().setValue(QVReportMailSender::kMailUrlKey, plain.toString()));
    storeReportSettings(reportSettings({QVariantMap{{"reached", "10"}}}, "2026-03-10 12:00:00", {"a@example.org"}));
    EXPECT_TRUE(pass().isEmpty());
}

// The tests stores settings and then calls updateNotificationTimer, which brings the timer in line
// with them. Each state is asked for twice to show that a repeated call neither stops a running
// timer nor starts a stopped one.
TEST_F(BackupReports, updateNotificationTimerFollowsTheSettingsAndRepeatsHarmlessly)
{
    EXPECT_FALSE(reports->isTimerRunning());
    reports->updateNotificationTimer();
    EXPECT_FALSE(reports->isTimerRunning()) << "no settings";

    storeReportSettings(reportSettings({"completed"}, "2026-03-10 12:00:00"));
    reports->updateNotificationTimer();
    EXPECT_TRUE(reports->isTimerRunning());
    reports->updateNotificationTimer();
    EXPECT_TRUE(reports->isTimerRunning()) << "a second call while reports are on keeps the timer";

    QVariantMap off = reportSettings({"completed"}, "2026-03-10 12:00:00");
    off.insert("schedulerState", false);
    storeReportSettings(off);
    reports->updateNotificationTimer();
    EXPECT_FALSE(reports->isTimerRunning());
    reports->updateNotificationTimer();
    EXPECT_FALSE(reports->isTimerRunning());
}

} // namespace
