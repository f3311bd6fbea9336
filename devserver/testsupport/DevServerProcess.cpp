/*
 * Runs the built server as a child process and steers it over HTTPS. Starting makes the account
 * once with a separate command, writes the mail key, launches the server and reads its standard
 * output until the line that names its port; that port is kept, so later starts ask for it again.
 * The files it sets up lie under one temporary folder that lives as long as the object. The hook
 * methods build a JSON object and send it through admin(), so they need a successful start first.
 */
#include "devserver/testsupport/DevServerProcess.h"

#include <QDir>
#include <QFile>
#include <QElapsedTimer>
#include <QRandomGenerator>
#include <QRegularExpression>

namespace devserver::testing {

namespace {

constexpr int kStartTimeoutMs = 30000;
constexpr int kStopTimeoutMs = 10000;
constexpr int kCommandTimeoutMs = 30000;
constexpr int kPasswordBytes = 16;

// Turns 16 random bytes into 32 hex digits, so the result has no line break and can be passed on
// as a single line.
QString randomPassword()
{
    QByteArray bytes(kPasswordBytes, '\0');
    for (char& byte : bytes)
        byte = static_cast<char>(QRandomGenerator::global()->bounded(256));
    return QString::fromLatin1(bytes.toHex());
}

void setError(QString* error, const QString& text)
{
    if (error)
        *error = text;
}

} // namespace

DevServerProcess::DevServerProcess() : DevServerProcess(Options()) { }

// Fills empty secrets here and not in start(), so the getters give the final values at once and a
// restart keeps them.
DevServerProcess::DevServerProcess(Options options) : m_options(std::move(options))
{
    if (m_options.password.isEmpty())
        m_options.password = randomPassword();
    if (m_options.mailKey.isEmpty())
        m_options.mailKey = randomPassword();
}

// The body runs before the members are destroyed, so the server has been stopped by the time
// m_root removes its folder.
DevServerProcess::~DevServerProcess()
{
    stop();
}

QString DevServerProcess::binary() const
{
    return QStringLiteral(QV_DEVSERVER_BINARY);
}

QString DevServerProcess::dataFolder() const
{
    return m_root.filePath(QStringLiteral("data"));
}

QString DevServerProcess::caFile() const
{
    return m_root.filePath(QStringLiteral("ca/ca.pem"));
}

// The port is 0 until the first successful start, so the address is of use only after that.
QUrl DevServerProcess::baseUrl() const
{
    return QUrl(QStringLiteral("https://127.0.0.1:%1/").arg(m_port));
}

bool DevServerProcess::isRunning() const
{
    return m_process && m_process->state() == QProcess::Running;
}

qint64 DevServerProcess::processId() const
{
    return isRunning() ? m_process->processId() : 0;
}

// Runs the program once as a command that works on the data folder directly. A negative quota
// leaves the option out, and on failure the reason is whatever the command wrote to its standard
// error.
bool DevServerProcess::runAddAccount(const QString& userName, const QString& password, qint64 quota, QString* error)
{
    QStringList arguments {"add-account", "--data", dataFolder(), "--user", userName, "--password-stdin"};
    if (quota >= 0)
        arguments << "--quota" << QString::number(quota);
    QProcess process;
    process.start(binary(), arguments);
    // The password goes through standard input, which keeps it out of the argument list that other
    // processes can see. Closing the channel afterwards tells the command that no more input
    // follows.
    process.write(password.toUtf8() + '\n');
    process.closeWriteChannel();
    if (!process.waitForFinished(kCommandTimeoutMs) || process.exitCode() != 0) {
        setError(error, QString::fromLocal8Bit(process.readAllStandardError()));
        return false;
    }
    return true;
}

// Picks the way by the server's state: the command while it is stopped, the "account" hook while
// it runs.
bool DevServerProcess::addAccount(const QString& userName, const QString& password, qint64 quota)
{
    if (!isRunning())
        return runAddAccount(userName, password, quota, nullptr);
    QJsonObject settings {{"user", userName}, {"password", password}};
    if (quota >= 0)
        settings.insert("quota", quota);
    return admin(QStringLiteral("account"), settings).status == 200;
}

bool DevServerProcess::start(QString* error)
{
    if (!m_root.isValid()) {
        setError(error, QStringLiteral("no temporary folder"));
        return false;
    }
    // The folder outlives a restart, so the account is made once; the flag is set after success,
    // and a failed attempt is tried again by the next start.
    if (!m_accountMade) {
        if (!runAddAccount(m_options.userName, m_options.password, m_options.quota, error))
            return false;
        m_accountMade = true;
    }
    const QString mailKeyFile = m_root.filePath(QStringLiteral("mail-key"));
    QFile keyFile(mailKeyFile);
    if (!keyFile.open(QIODevice::WriteOnly | QIODevice::Truncate)
        || keyFile.write(m_options.mailKey.toUtf8() + '\n') < 0) {
        setError(error, QStringLiteral("cannot write the mail key"));
        return false;
    }
    // Closing flushes the key to disk before the server is launched with the file's name.
    keyFile.close();
    // On the first start m_port is 0, which leaves the choice to the server; later it is the port
    // read from the ready line, so addresses handed out earlier stay valid after a restart.
    QStringList arguments {"--data", dataFolder(), "--port", QString::number(m_port), "--bind", "127.0.0.1",
        "--make-test-ca", m_root.filePath(QStringLiteral("ca")), "--test-hooks", "--mail-key-file", mailKeyFile};
    if (m_options.nextRequestDelaySeconds >= 0)
        arguments << "--next-request-delay" << QString::number(m_options.nextRequestDelaySeconds);
    m_process = std::make_unique<QProcess>();
    // Sends the server's error output on to the test program's own, which leaves standard output
    // for the ready line.
    m_process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_process->start(binary(), arguments);
    return waitUntilListening(error);
}

bool DevServerProcess::waitUntilListening(QString* error)
{
    static const QRegularExpression ready(QStringLiteral("^listening on https://127\\.0\\.0\\.1:(\\d+)\\s*$"));
    QElapsedTimer timer;
    timer.start();
    QByteArray output;
    while (timer.elapsed() < kStartTimeoutMs) {
        // Waits for what is left of the whole limit: after 12000 ms, at most 18000 more. It also
        // returns false when the server exits, so an early failure does not use up the full time.
        if (!m_process->waitForReadyRead(kStartTimeoutMs - static_cast<int>(timer.elapsed())))
            break;
        output += m_process->readAllStandardOutput();
        for (const QByteArray& line : output.split('\n')) {
            const auto match = ready.match(QString::fromUtf8(line));
            if (match.hasMatch()) {
                m_port = match.captured(1).toInt();
                return true;
            }
        }
    }
    setError(error, QStringLiteral("devserver did not start: %1").arg(QString::fromUtf8(output)));
    // Clears m_process, so a failed start leaves the object in the stopped state.
    stop();
    return false;
}

// Asks the server to end, and kills it if it has not done so within 10 seconds. Without a process
// it does nothing, so the destructor may follow an explicit stop.
void DevServerProcess::stop()
{
    if (!m_process)
        return;
    if (m_process->state() != QProcess::NotRunning) {
        m_process->terminate();
        if (!m_process->waitForFinished(kStopTimeoutMs)) {
            m_process->kill();
            m_process->waitForFinished(kStopTimeoutMs);
        }
    }
    m_process.reset();
}

bool DevServerProcess::restart(QString* error)
{
    stop();
    return start(error);
}

HttpClient DevServerProcess::client() const
{
    return HttpClient(baseUrl().toString().toStdString(), caFile().toStdString());
}

HttpResponse DevServerProcess::admin(const QString& name, const QJsonObject& settings, bool post) const
{
    const std::string path = "/__test/" + name.toStdString();
    if (post)
        return client().postJson(path, settings);
    HttpParams query;
    // A query holds text only, so values are converted: true becomes "true" and 5 becomes "5".
    // Nested objects and arrays have no such form and would come out empty.
    for (auto it = settings.begin(); it != settings.end(); ++it)
        query.emplace_back(it.key().toStdString(), it.value().toVariant().toString().toStdString());
    return client().get(path, query);
}

bool DevServerProcess::setFault(const QString& path, int status, const QJsonValue& body, int count,
    const QString& filepath)
{
    QJsonObject settings {{"path", path}, {"status", status}, {"count", count}};
    if (!filepath.isEmpty())
        settings.insert("filepath", filepath);
    // The default argument is a JSON null, so null counts as no body here; a rule with an explicit
    // null has to go through admin().
    if (!body.isUndefined() && !body.isNull())
        settings.insert("body", body);
    return admin(QStringLiteral("fault"), settings).status == 200;
}

bool DevServerProcess::setMaintenance(bool enabled, int status, bool accountOnly)
{
    return admin(QStringLiteral("maintenance"), {{"enabled", enabled}, {"status", status}, {"account", accountOnly}})
               .status
        == 200;
}

bool DevServerProcess::setDelay(const QString& path, int milliseconds, int count)
{
    return admin(QStringLiteral("delay"), {{"path", path}, {"milliseconds", milliseconds}, {"count", count}}).status
        == 200;
}

bool DevServerProcess::setDrop(const QString& path, qint64 afterBytes, int count, bool apply)
{
    return admin(QStringLiteral("drop"),
               {{"path", path}, {"after_bytes", afterBytes}, {"count", count}, {"apply", apply}})
               .status
        == 200;
}

bool DevServerProcess::setHang(const QString& path, int count)
{
    return admin(QStringLiteral("hang"), {{"path", path}, {"count", count}}).status == 200;
}

bool DevServerProcess::resetHooks()
{
    return admin(QStringLiteral("reset")).status == 200;
}

bool DevServerProcess::setAccountState(const QString& userName, const QJsonObject& changes)
{
    QJsonObject settings = changes;
    // Inserted last, so `userName` wins over a "user" entry in `changes`.
    settings.insert("user", userName);
    return admin(QStringLiteral("account_state"), settings).status == 200;
}

bool DevServerProcess::queueTask(const QString& userName, const QString& device, const QString& taskName,
    const QString& taskArgs)
{
    QJsonObject settings {{"user", userName}, {"device", device}, {"task_name", taskName}};
    // Tests for null, not for empty: the default leaves the arguments out, while an empty string
    // is sent as such.
    if (!taskArgs.isNull())
        settings.insert("task_args", taskArgs);
    return admin(QStringLiteral("task"), settings).status == 200;
}

// Reads with GET. A reply without a "records" array gives an empty array, which looks the same as
// nothing recorded.
QJsonArray DevServerProcess::records(const QString& kind) const
{
    return admin(QStringLiteral("records"), {{"kind", kind}}, false).json().value("records").toArray();
}

} // namespace devserver::testing
