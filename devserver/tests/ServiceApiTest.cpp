// The account, status, device, task, job, share, preview, mail and page calls:
// the reply shapes the client reads, their status codes, and that an account
// sees only its own devices, tasks and items.
#include "ApiSession.h"
#include "SharedServer.h"

#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QImageWriter>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>

#include <gtest/gtest.h>

namespace devserver::testing {
namespace {

// Several tests use this one id under two accounts on purpose, to show that the server keeps
// devices apart by account and not by id alone.
constexpr const char* kDevice = "5B0E9A36-0D7C-4A2E-9C1B-7A6F4A1D2E3C";

QString qtext(const std::string& text)
{
    return QString::fromStdString(text);
}

// A few kilobytes of progressive JPEG whose header announces `side` x `side`
// pixels: a small picture with its frame's dimensions written over.
QByteArray progressiveJpegAnnouncing(quint16 side)
{
    // The real picture is tiny, so the file stays small whatever size is later written into its
    // header.
    QImage picture(64, 64, QImage::Format_RGB32);
    picture.fill(Qt::darkYellow);
    QByteArray encoded;
    QBuffer buffer(&encoded);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "JPEG");
    // The frame marker searched for below, FF C2, occurs only in progressive files; a baseline
    // frame starts with FF C0.
    writer.setProgressiveScanWrite(true);
    if (!writer.write(picture))
        return {};
    // Start of a progressive frame: FF C2, length (2), precision (1), height (2), width (2).
    const qsizetype frame = encoded.indexOf(QByteArray("\xFF\xC2", 2));
    // Without the marker there is nothing to overwrite. The empty result is caught by the caller's
    // assertion.
    if (frame < 0)
        return {};
    // Marker, length and precision take 2 + 2 + 1 bytes, so the height is at offset 5 and the
    // width at 7.
    for (const qsizetype at : {frame + 5, frame + 7}) {
        // JPEG stores numbers with the high byte first: 16000 is 0x3E80, written as 3E and then
        // 80.
        encoded[at] = char(side >> 8);
        encoded[at + 1] = char(side & 0xFF);
    }
    return encoded;
}

// The peak resident memory of a process since the last resetPeakMemory(), in kilobytes; -1 unknown.
qint64 peakMemoryKilobytes(qint64 pid)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n')) {
        // The line has the label, blanks, a number and "kB". Cutting the 6 characters of the label
        // and trimming leaves the number as the first word.
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong();
    }
    return -1;
}

// On Linux, writing "5" to clear_refs sets the peak back to the memory in use now. Returns false
// where that file cannot be opened, and the caller then skips its test.
bool resetPeakMemory(qint64 pid)
{
    QFile clear(QStringLiteral("/proc/%1/clear_refs").arg(pid));
    return clear.open(QIODevice::WriteOnly) && clear.write("5") == 1;
}

// The server process outlives the single test, so tests stay apart by account: each gets a new
// one, and records are filtered by its name. Maintenance mode belongs to the whole server and has
// to be reset after each test.
class ServiceApi : public ::testing::Test {
protected:
    // Runs even when an ASSERT has ended the test early. Some tests finish with maintenance still
    // on, and without this reset the next test would meet a 503.
    void TearDown() override { EXPECT_TRUE(server.resetHooks()); }

    // A JSON call as the tray application makes it: credentials and the device in the body.
    HttpResponse deviceCall(const ApiSession& who, const std::string& path, QJsonObject body = {})
    {
        // Replaces any "uuid" the caller put in the body.
        body.insert("uuid", kDevice);
        return who.json(path, body);
    }
    // The server's records cover all accounts, including those of earlier tests. Keeping only this
    // user's entries is what lets the tests expect exact counts.
    QJsonArray recordsOf(const char* kind, const ApiSession& who)
    {
        QJsonArray mine;
        for (const QJsonValue& entry : server.records(kind)) {
            if (entry.toObject().value("username").toString() == qtext(who.userName()))
                mine.append(entry);
        }
        return mine;
    }

    DevServerProcess& server = sharedServer();
    ApiSession session = ApiSession::newAccount(sharedServer());
};

TEST_F(ServiceApi, signInAndAccountInfoAnswerTheAccountFieldsAndATokenThatWorks)
{
    const HttpResponse signIn = session.form("api/1/client_account_info", {{"client_vask_version", "1.0"}});
    ASSERT_EQ(signIn.status, 200) << signIn.body;
    // The account fields stand at the top level of this reply, so it is read with json() and not
    // with envelopeBody() as most other calls here are.
    const QJsonObject fields = signIn.json();
    for (const char* key : {"full_name", "email", "account_status", "account_type", "current_plan",
             "authentication_token", "api_url", "qsync_url", "qbackupd_url"})
        EXPECT_TRUE(fields.value(key).isString()) << key;
    EXPECT_TRUE(fields.value("subscription_start_date").isDouble());
    EXPECT_TRUE(fields.value("afp_share_size").isDouble());
    EXPECT_TRUE(fields.value("unlimited").toObject().contains("unlimited_typology"));
    EXPECT_EQ(fields.value("account_status").toString(), "active");

    // Account information with the token alone.
    const HttpResponse info = server.client().postForm("api/1/client_account_info",
        {{"auth_token", fields.value("authentication_token").toString().toStdString()}, {"secret", "0"}});
    ASSERT_EQ(info.status, 200) << info.body;
    // Signing in by token also yields a token, so a client holding just a token can carry on.
    EXPECT_FALSE(info.json().value("authentication_token").toString().isEmpty());
}

TEST_F(ServiceApi, refusedSignInsSayWhyWithANon200Status)
{
    // Uses a bare client, because the session would send its own correct password.
    const HttpResponse wrong = server.client().postForm("api/1/client_account_info",
        {{"username", session.userName()}, {"password", "not it"}});
    EXPECT_EQ(wrong.status, 403);
    EXPECT_EQ(wrong.json().value("error").toString(), "Unauthorized");

    ASSERT_TRUE(server.setAccountState(qtext(session.userName()), {{"active", false}}));
    // The name and password are right this time. The status is 403 again, so only the error text
    // tells an inactive account from a wrong password.
    const HttpResponse inactive = session.form("api/1/client_account_info", {});
    EXPECT_EQ(inactive.status, 403);
    EXPECT_EQ(inactive.json().value("error").toString(), "account not active");
    // Nothing was ever uploaded at this path, so a 403 in place of a 404 shows that the account is
    // checked before the file is looked up.
    EXPECT_EQ(session.download("/anything").status, 403);
    ASSERT_TRUE(server.setAccountState(qtext(session.userName()), {{"active", true}}));

    ASSERT_TRUE(server.setMaintenance(true, 503));
    const HttpResponse maintenance = session.form("api/1/client_account_info", {});
    EXPECT_EQ(maintenance.status, 503);
    // The default of true makes the check fail when "success" is missing, so the field has to be
    // there and be false.
    EXPECT_FALSE(maintenance.json().value("success").toBool(true));
    EXPECT_EQ(maintenance.json().value("status").toString(), "maintenance");
}

TEST_F(ServiceApi, usedSizeFollowsRealUploadsAndTheAdministratorsFigures)
{
    // The second argument is the account's quota in bytes, which comes back below as
    // "account_total_size".
    ApiSession limited = ApiSession::newAccount(server, 5000);
    // Asks the server anew each time it is called, so each use sees the figures of that moment.
    auto figures = [&] {
        const HttpResponse reply = limited.form("api/1/used_size_info", {});
        EXPECT_EQ(reply.status, 200) << reply.body;
        return reply.envelopeBody();
    };
    EXPECT_EQ(figures().value("total_used_size").toInteger(), 0);
    // Two uploads to one path leave two versions, and the replaced one still counts: 1200 + 300 =
    // 1500 bytes.
    ASSERT_EQ(limited.upload("/a", std::string(1200, 'a'), {4096, false, 1}).status, 200);
    ASSERT_EQ(limited.upload("/a", std::string(300, 'b'), {4096, false, 1}).status, 200);
    QJsonObject body = figures();
    EXPECT_EQ(body.value("total_used_size").toInteger(), 1500); // both versions count
    EXPECT_EQ(body.value("account_total_size").toInteger(), 5000);
    for (const char* key : {"quarnup_used_size", "qspace_used_size", "qsync_used_size", "tm_used_size"})
        EXPECT_TRUE(body.value(key).isDouble()) << key;
    ASSERT_EQ(limited.form("api/1/qss/delete", {{"filepath", "/a"}}).status, 200);
    // A plain delete frees the old version too, or 1200 bytes would remain.
    EXPECT_EQ(figures().value("total_used_size").toInteger(), 0);

    // The account is empty at this point, so a "used" of 99 can only be the figure set here and
    // not one measured from stored files.
    ASSERT_TRUE(server.setAccountState(qtext(limited.userName()), {{"quota", 100}, {"used", 99}}));
    body = figures();
    EXPECT_EQ(body.value("account_total_size").toInteger(), 100);
    EXPECT_EQ(body.value("total_used_size").toInteger(), 99);
    // The new quota holds for uploads too.
    EXPECT_EQ(limited.upload("/b", std::string(200, 'b'), {4096, false, 1}).status, 403);
}

TEST_F(ServiceApi, cloudStatusAnswersByStatusCode)
{
    // The password is empty on purpose: this call answers without a valid one, and the client
    // reads just the status code.
    auto status = [&](const std::string& device) {
        return server.client()
            .postJson("api/2/qss/cloud_status",
                {{"secret", "0"}, {"username", qtext(session.userName())}, {"password", ""}, {"uuid", qtext(device)}})
            .status;
    };
    EXPECT_EQ(status(kDevice), 200);
    // The test picks the code, and the server must pass on exactly that one, 490 as well as 503.
    ASSERT_TRUE(server.setMaintenance(true, 490));
    EXPECT_EQ(status(kDevice), 490);
    ASSERT_TRUE(server.setMaintenance(true, 503));
    EXPECT_EQ(status(kDevice), 503);
    // Maintenance has to end first, or the registration below would be turned away.
    ASSERT_TRUE(server.setMaintenance(false));

    // An inactive account is told to its own registered device only.
    ASSERT_EQ(deviceCall(session, "api/2/qss/register_access_and_update").status, 200);
    ASSERT_TRUE(server.setAccountState(qtext(session.userName()), {{"active", false}}));
    EXPECT_EQ(status(kDevice), 403);
    // The same inactive account, but an id that was never registered: the answer is the ordinary
    // 200, so a stranger does not learn the account's state.
    EXPECT_EQ(status("00000000-0000-0000-0000-000000000000"), 200);
}

TEST_F(ServiceApi, aDeviceIsPresentOnceRegisteredAndOnlyForItsAccount)
{
    const ApiSession other = ApiSession::newAccount(server);
    // The call exists in two forms, a GET with the id in the query and a JSON POST with it in the
    // body, and both must agree.
    auto present = [&](const ApiSession& who, bool byGet) {
        const HttpResponse reply = byGet ? who.get("api/2/user_device_presence", {{"uuid", kDevice}})
                                         : deviceCall(who, "api/2/user_device_presence");
        EXPECT_EQ(reply.status, 200) << reply.body;
        return reply.envelopeBody().value("present").toBool();
    };
    // An unknown device is a normal answer, 200 with "present" false, and not an error.
    EXPECT_FALSE(present(session, true));
    const HttpResponse registered = session.form("api/2/qss/register_access_and_update",
        {{"uuid", kDevice}, {"osx_version", "6.8.0"}, {"computer_name", "desk"}, {"qv_build_version", "42"}});
    ASSERT_EQ(registered.status, 200) << registered.body;
    EXPECT_TRUE(present(session, true));
    EXPECT_TRUE(present(session, false));
    // The other account asks with the same device id and must not see the registration.
    EXPECT_FALSE(present(other, true));

    const QJsonArray registrations = recordsOf("registration", session);
    // Of the calls above, only the registration leaves a record; the presence questions leave
    // none.
    ASSERT_EQ(registrations.size(), 1);
    EXPECT_EQ(registrations[0].toObject().value("body").toObject().value("computer_name").toString(), "desk");
    EXPECT_EQ(session.json("api/2/qss/register_access_and_update", {}).status, 400); // no device
}

TEST_F(ServiceApi, backupStatusIsKeptPerDeviceWithoutTheCredentials)
{
    const QJsonObject backup {{"number_of_files", 0}, {"inclusion_list", QJsonArray {"/home/me"}},
        {"exclusion_list", QJsonArray {}}, {"backup_status_id", 1}};
    ASSERT_EQ(deviceCall(session, "api/2/backup_status",
                  {{"backup", backup}, {"service", "qbackupd"}, {"maxVersionNum", -1}, {"chunk_size", 2048}})
                  .status,
        200);
    const QJsonArray posts = recordsOf("backup_status", session);
    ASSERT_EQ(posts.size(), 1);
    const QJsonObject entry = posts[0].toObject();
    EXPECT_EQ(entry.value("uuid").toString(), kDevice);
    // Compares the whole object, so the zero, the nested list and the empty list must all survive
    // storage unchanged.
    EXPECT_EQ(entry.value("body").toObject().value("backup").toObject(), backup);
    EXPECT_EQ(entry.value("body").toObject().value("chunk_size").toInt(), 2048);
    EXPECT_FALSE(entry.value("body").toObject().contains("password"));
    // Searches the entire record as text, which finds the password under any key and not just
    // under "password".
    EXPECT_EQ(QJsonDocument(entry).toJson().indexOf(QByteArray::fromStdString(session.password())), -1);
}

TEST_F(ServiceApi, aQueuedTaskIsHandedOutOnceToItsDeviceOnly)
{
    // This account asks for tasks with the same device id as the owner.
    const ApiSession other = ApiSession::newAccount(server);
    ASSERT_TRUE(server.queueTask(qtext(session.userName()), kDevice, "change_chunk_size", "4096"));
    ASSERT_TRUE(server.queueTask(qtext(session.userName()), kDevice, "get_backup_status"));
    auto tasks = [&](const ApiSession& who) {
        const HttpResponse reply = deviceCall(who, "api/2/qss/task_list");
        EXPECT_EQ(reply.status, 200) << reply.body;
        return reply.envelopeBody().value("tasks").toArray();
    };
    // Asked before the owner on purpose: if tasks were found by device id alone, this call would
    // receive them and leave the owner nothing.
    EXPECT_TRUE(tasks(other).isEmpty());
    const QJsonArray first = tasks(session);
    ASSERT_EQ(first.size(), 2);
    // Tasks come out in the order they were queued. The second was queued without arguments, and
    // then "task_args" is left out entirely and not sent empty.
    EXPECT_EQ(first[0].toObject(), (QJsonObject {{"task_name", "change_chunk_size"}, {"task_args", "4096"}}));
    EXPECT_EQ(first[1].toObject(), (QJsonObject {{"task_name", "get_backup_status"}}));
    // Handing out the list empties it, so a second request gets no task twice.
    EXPECT_TRUE(tasks(session).isEmpty());

    ASSERT_EQ(deviceCall(session, "api/2/qss/task_result",
                  {{"task_name", "get_backup_status"}, {"result", true}, {"old_qv_build_version", 1},
                      {"new_qv_build_version", 1}, {"client_output", "{}"}})
                  .status,
        200);
    const QJsonArray results = recordsOf("task_result", session);
    ASSERT_EQ(results.size(), 1);
    EXPECT_TRUE(results[0].toObject().value("body").toObject().value("result").toBool());
    // The client sends a result without a body when it lacks the account's name: refused, nothing kept.
    EXPECT_EQ(server.client().postJson("api/2/qss/task_result", {}).status, 403);
}

TEST_F(ServiceApi, submitJobTakesBothEncodings)
{
    const HttpResponse json = session.json("api/2/qss/submit_job",
        {{"job_name", "fix_version_zero"}, {"service", "qbackupd"},
            {"file", "<?xml version=\"1.0\"?><plist version=\"1.0\"><array><string>/a</string></array></plist>"}});
    ASSERT_EQ(json.status, 200) << json.body;
    EXPECT_EQ(json.envelopeBody().value("status").toString(), "success");
    EXPECT_EQ(recordsOf("server_job", session).size(), 1);
    // The job already reports status 2 on the first question after submitting, with no polling in
    // between.
    EXPECT_EQ(session.form("api/2/qss/job_status", {{"job_name", "fix_version_zero"}}).envelopeBody().value(
                  "job_status"),
        2);
    // This job needs its "file"; without it the request is 400. The next check has a file but no
    // credentials and gets 403.
    EXPECT_EQ(session.json("api/2/qss/submit_job", {{"job_name", "fix_version_zero"}}).status, 400);
    EXPECT_EQ(server.client().postJson("api/2/qss/submit_job", {{"job_name", "fix_version_zero"}, {"file", "x"}})
                  .status,
        403);

    // The form encoding, with a job that takes a "dirpath" where the other took a file.
    const HttpResponse form = session.form("api/2/qss/submit_job", {{"job_name", "snapshot_qdisk"}, {"dirpath", "/"}});
    ASSERT_EQ(form.status, 200) << form.body;
    EXPECT_EQ(session.form("api/2/qss/job_status", {{"job_name", "snapshot_qdisk"}}).envelopeBody().value(
                  "job_status"),
        2);
}

TEST_F(ServiceApi, shareLinksAreStablePerItemAndMailsAreRecorded)
{
    ASSERT_EQ(session.upload("/docs/a.txt", "a").status, 200);
    ASSERT_EQ(session.upload("/docs/b.txt", "b").status, 200);
    // Checks each reply itself and returns only the link, so the lines below can compare links
    // directly.
    auto link = [&](const char* path) {
        const HttpResponse reply = deviceCall(session, "api/2/qss/get_share_link",
            {{"filepath", path}, {"directory", false}, {"service", "qdisk"}});
        EXPECT_EQ(reply.status, 200) << reply.body;
        EXPECT_EQ(reply.envelopeBody().value("status").toString(), "success");
        return reply.envelopeBody().value("url").toString();
    };
    const QString first = link("/docs/a.txt");
    // The link must lead back to this very server, so it begins with the server's own base
    // address.
    EXPECT_TRUE(first.startsWith(server.baseUrl().toString())) << first.toStdString();
    // Asking again for the same item gives the same link, while another item gets a different one.
    EXPECT_EQ(link("/docs/a.txt"), first);
    EXPECT_NE(link("/docs/b.txt"), first);
    EXPECT_EQ(deviceCall(session, "api/2/qss/get_share_link", {{"filepath", "/none"}}).status, 404);
    // Another account cannot share this account's items.
    const ApiSession other = ApiSession::newAccount(server);
    EXPECT_EQ(deviceCall(other, "api/2/qss/get_share_link", {{"filepath", "/docs/a.txt"}}).status, 404);

    // One request with two addresses makes one record that holds both, together with the share
    // link of the folder.
    const HttpResponse mail = deviceCall(session, "api/2/qss/share_with_mail",
        {{"filepath", "/docs"}, {"directory", true}, {"emails", QJsonArray {"x@example.org", "y@example.org"}}});
    ASSERT_EQ(mail.status, 200) << mail.body;
    const QJsonArray mails = recordsOf("share_mail", session);
    ASSERT_EQ(mails.size(), 1);
    const QJsonObject sent = mails[0].toObject().value("body").toObject();
    EXPECT_EQ(sent.value("emails").toArray(), (QJsonArray {"x@example.org", "y@example.org"}));
    EXPECT_TRUE(sent.value("url").toString().startsWith(server.baseUrl().toString()));
    // Without addresses there is nobody to send to: 400.
    EXPECT_EQ(deviceCall(session, "api/2/qss/share_with_mail", {{"filepath", "/docs"}}).status, 400);
}

TEST_F(ServiceApi, imagePreviewIsADownscaledPngAndOtherFilesAre404)
{
    // Twice as wide as it is high. The wider side is brought to 256 and the other follows in
    // proportion: 500 * 256 / 1000 = 128.
    QImage picture(1000, 500, QImage::Format_RGB32);
    picture.fill(Qt::darkCyan);
    for (const char* format : {"PNG", "JPEG"}) {
        QByteArray encoded;
        QBuffer buffer(&encoded);
        buffer.open(QIODevice::WriteOnly);
        ASSERT_TRUE(picture.save(&buffer, format));
        // The format name doubles as the file extension.
        const std::string path = std::string("/pictures/wide.") + format;
        ASSERT_EQ(session.upload(path, encoded.toStdString(), {1 << 20, false, 1}).status, 200);
        // A null "mtime" must be accepted.
        const HttpResponse preview = deviceCall(session, "api/2/qss/get_image_preview",
            {{"filepath", qtext(path)}, {"mtime", QJsonValue::Null}});
        ASSERT_EQ(preview.status, 200) << preview.body;
        EXPECT_EQ(preview.contentType, "image/png");
        // Names PNG explicitly, so a preview passed through in its JPEG form would not decode and
        // its size would not match.
        const QImage decoded = QImage::fromData(QByteArray::fromStdString(preview.body), "PNG");
        EXPECT_EQ(decoded.size(), QSize(256, 128)) << format;
    }
    ASSERT_EQ(session.upload("/notes.txt", "not a picture").status, 200);
    // An existing file that is no picture and a missing picture both answer 404, so the client has
    // one case to handle.
    EXPECT_EQ(deviceCall(session, "api/2/qss/get_image_preview", {{"filepath", "/notes.txt"}}).status, 404);
    EXPECT_EQ(deviceCall(session, "api/2/qss/get_image_preview", {{"filepath", "/none.png"}}).status, 404);
}

TEST_F(ServiceApi, aHugeImageIsRefusedBeforeItsDecoderAllocatesForIt)
{
    constexpr quint16 kHugeSide = 16000;
    // At 4 bytes per pixel, 16000 x 16000 pixels take 1,000,000 kilobytes. The limit of 98,304
    // leaves room for ordinary work but is far below what decoding would need.
    constexpr qint64 kGrowthLimitKilobytes = 96 * 1024;
    const QByteArray bomb = progressiveJpegAnnouncing(kHugeSide);
    ASSERT_FALSE(bomb.isEmpty());
    // A file under 8 kilobytes shows that any large growth comes from the announced dimensions and
    // not from the data sent.
    ASSERT_LT(bomb.size(), 8192);
    ASSERT_EQ(session.upload("/pictures/bomb.jpg", bomb.toStdString(), {1 << 20, false, 1}).status, 200);
    const qint64 pid = server.processId();
    ASSERT_GT(pid, 0);
    // Without a reset, the peak could date from an earlier request and hide the growth of this
    // one, so the test is skipped.
    if (!resetPeakMemory(pid))
        GTEST_SKIP() << "the peak memory of the server process cannot be reset here";
    // Taken after the reset and before the request, so the difference below covers just the
    // preview.
    const qint64 before = peakMemoryKilobytes(pid);
    const HttpResponse preview
        = deviceCall(session, "api/2/qss/get_image_preview", {{"filepath", "/pictures/bomb.jpg"}});
    // Too large is 400, unlike the 404 for a file that is no picture.
    EXPECT_EQ(preview.status, 400) << preview.body;
    EXPECT_LT(peakMemoryKilobytes(pid) - before, kGrowthLimitKilobytes);
}

TEST_F(ServiceApi, recordsOfMailsAndJobsAreBounded)
{
    // The same 101 addresses serve both mail calls below.
    QJsonArray many;
    for (int i = 0; i < 101; ++i)
        many.append(QStringLiteral("user%1@example.org").arg(i));
    // The mail call wants objects with an "email" field, whereas sharing by mail takes the plain
    // strings of the first list.
    QJsonArray manyRecipients;
    for (const QJsonValue& address : many)
        manyRecipients.append(QJsonObject {{"email", address}});
    const QJsonObject message {{"subject", "Completed backups"}, {"text", "All done"}, {"to", manyRecipients}};
    // Report mails are not tied to an account, so there is no user name to filter by. The count
    // before and after shows that the refused one was not kept.
    const qsizetype mailsBefore = server.records("report_mail").size();
    EXPECT_EQ(server.client().postJson("api/1.0/messages/send", {{"key", server.mailKey()}, {"message", message}}).status,
        400);
    EXPECT_EQ(server.records("report_mail").size(), mailsBefore);

    ASSERT_EQ(session.mkdir("/docs").status, 200);
    // The folder exists, so the refusal is due to the number of addresses. Nothing may be
    // recorded, not even a shortened list.
    EXPECT_EQ(deviceCall(session, "api/2/qss/share_with_mail", {{"filepath", "/docs"}, {"emails", many}}).status, 400);
    EXPECT_TRUE(recordsOf("share_mail", session).isEmpty());

    // 5 << 20 is 5,242,880 bytes.
    const std::string bigFile(5 << 20, 'x');
    EXPECT_EQ(session.json("api/2/qss/submit_job", {{"job_name", "fix_version_zero"}, {"file", qtext(bigFile)}}).status,
        400);
    EXPECT_TRUE(recordsOf("server_job", session).isEmpty());
}

TEST_F(ServiceApi, reportMailsNeedTheKeyAndAreRecordedNeverSent)
{
    const QJsonObject message {{"from_email", "reports@example.org"}, {"from_name", "QuarnDrive Notifications"},
        {"subject", "Completed backups"}, {"html", "<p>All done</p>"},
        {"to", QJsonArray {QJsonObject {{"email", "me@example.org"}}}}};
    // Carries no account credentials; the key in the body is what admits the caller.
    const HttpClient mailer = server.client();
    const HttpResponse sent
        = mailer.postJson("api/1.0/messages/send", {{"key", server.mailKey()}, {"message", message}});
    ASSERT_EQ(sent.status, 200) << sent.body;
    // The answer is a bare array with one entry per recipient, so it is parsed here directly.
    const QJsonArray answer = QJsonDocument::fromJson(QByteArray::fromStdString(sent.body)).array();
    ASSERT_EQ(answer.size(), 1);
    EXPECT_EQ(answer[0].toObject().value("email").toString(), "me@example.org");

    const QJsonArray mails = server.records("report_mail");
    ASSERT_FALSE(mails.isEmpty());
    // Earlier tests may have left mails of their own, so only the last one is compared.
    EXPECT_EQ(mails.last().toObject().value("body").toObject(), message);
    // The key is looked for in the text of all report mails, wherever it might have been stored.
    EXPECT_FALSE(QJsonDocument(mails).toJson().contains(server.mailKey().toUtf8()));

    // An empty key has to be refused just like a wrong one.
    for (const QString& key : {QStringLiteral("wrong"), QString()}) {
        const HttpResponse refused = mailer.postJson("api/1.0/messages/send", {{"key", key}, {"message", message}});
        EXPECT_EQ(refused.status, 401);
        EXPECT_TRUE(refused.json().value("message").isString());
    }
    // Neither refused attempt may add a record.
    EXPECT_EQ(server.records("report_mail").size(), mails.size());
    // The mail host is not the account service: its maintenance does not stop mail.
    ASSERT_TRUE(server.setMaintenance(true, 503));
    EXPECT_EQ(mailer.postJson("api/1.0/messages/send", {{"key", server.mailKey()}, {"message", message}}).status,
        200);
}

TEST_F(ServiceApi, adminCommandsChangeTheRunningServersData)
{
    // Runs the server's own binary as a second process on the same data folder while the first
    // keeps serving. The changes therefore reach the running server through the stored data,
    // without a restart. Returns the exit code, and the printed output on request.
    auto admin = [&](QStringList arguments, QByteArray* output = nullptr) {
        QProcess process;
        process.start(server.binary(), QStringList {"admin", "--data", server.dataFolder()} + arguments);
        EXPECT_TRUE(process.waitForFinished(30000));
        if (output)
            *output = process.readAllStandardOutput();
        return process.exitCode();
    };
    const QString user = qtext(session.userName());
    EXPECT_EQ(admin({"queue-task", "--user", user, "--device", kDevice, "--task", "update_account_info"}), 0);
    // The running server hands out a task that the other process queued.
    const QJsonArray tasks = deviceCall(session, "api/2/qss/task_list").envelopeBody().value("tasks").toArray();
    ASSERT_EQ(tasks.size(), 1);
    EXPECT_EQ(tasks[0].toObject().value("task_name").toString(), "update_account_info");

    EXPECT_EQ(admin({"set-account", "--user", user, "--quota", "777", "--used", "7"}), 0);
    const QJsonObject figures = session.form("api/1/used_size_info", {}).envelopeBody();
    // Both figures differ from what an empty new account would report, so they must come from the
    // command.
    EXPECT_EQ(figures.value("account_total_size").toInteger(), 777);
    EXPECT_EQ(figures.value("total_used_size").toInteger(), 7);
    EXPECT_EQ(admin({"set-account", "--user", user, "--inactive"}), 0);
    EXPECT_EQ(session.form("api/1/client_account_info", {}).status, 403);
    // An unknown user makes the command fail with exit code 1, which scripts can test.
    EXPECT_EQ(admin({"set-account", "--user", "nobody at all", "--active"}), 1);

    // The account is still inactive here, so the result is refused. The same call succeeds once
    // the next command has made it active again, and that is the record printed below.
    ASSERT_EQ(deviceCall(session, "api/2/qss/task_result", {{"task_name", "x"}, {"result", false}}).status, 403);
    EXPECT_EQ(admin({"set-account", "--user", user, "--active"}), 0);
    ASSERT_EQ(deviceCall(session, "api/2/qss/task_result", {{"task_name", "x"}, {"result", false}}).status, 200);
    QByteArray printed;
    EXPECT_EQ(admin({"records", "task_result"}, &printed), 0);
    // The command prints the records as one JSON array, in which this user's name must appear.
    EXPECT_TRUE(QJsonDocument::fromJson(printed).isArray());
    EXPECT_TRUE(printed.contains(session.userName().c_str()));
}

TEST_F(ServiceApi, accountPagesAreSmallHtmlPages)
{
    const std::string token = session.form("api/1/client_account_info", {})
                                  .json()
                                  .value("authentication_token")
                                  .toString()
                                  .toStdString();
    // A bare client, as a browser would be: the token in the address is its only proof of
    // identity.
    const HttpClient browser = server.client();
    const HttpResponse account = browser.get("my_account", {{"auth_token", token}});
    ASSERT_EQ(account.status, 200);
    // rfind with position 0 is a prefix test, so a charset after "text/html" is allowed.
    EXPECT_EQ(account.contentType.rfind("text/html", 0), 0u);
    EXPECT_NE(account.body.find(session.userName()), std::string::npos);
    EXPECT_EQ(browser.get("my_account/upgrade", {{"auth_token", token}}).status, 200);
    // Needs no token, since whoever asks for it cannot sign in.
    const HttpResponse reset = browser.get("auth/users/password/new");
    EXPECT_EQ(reset.status, 200);
    EXPECT_NE(reset.body.find("Reset your password"), std::string::npos);
}

} // namespace
} // namespace devserver::testing
