/*
 * Runs a private devserver and two sync services signed in to the same account, and pairs one
 * remote folder with a local folder on each computer. The constructor goes through server start,
 * sign-in, service start and pairing in that order, and leaves the first failure in m_error. After
 * that a test changes files, waits in waitUntilSettled and compares the folders, which are read
 * afresh each time rather than cached.
 */
#include "services/sync/tests/TwoComputers.h"

#include "interfaces/SyncContract.h"

#include "platform/testsupport/ServiceBusPolling.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QRegularExpression>

#include <algorithm>

namespace {

const QString kLocalFolder = QStringLiteral("Shared");
constexpr auto kStartLimit = std::chrono::seconds(90);
constexpr auto kSettledLook = std::chrono::milliseconds(250);

devserver::testing::DevServerProcess::Options serverOptions()
{
    devserver::testing::DevServerProcess::Options options;
    // This delay (1 s) must stay below kSettle (3 s), or the folders could look still while a
    // service was merely waiting to ask for changes again.
    options.nextRequestDelaySeconds = TwoComputers::kChangeListDelaySeconds;
    return options;
}

// Log lines of the engine's routine (passes over folders, the database, the
// listing jobs) that tell nothing of what a race did.
const QRegularExpression kRoutineLine(QStringLiteral(
    "^(makeChildOperations|createSnapshotForLocalPath|isRemoteSnapshotMigrated|flushHeldRows|deleteItemRows|"
    "operator\\(\\)|requestJobStatus|snapshotForPath|submittedOperations|finishExecuting|addPathLevelDependencies|"
    "writableLocalPath) |^SQL |^\\s*(-+|x+) SQL "));
// What begins every log line: program, process and severity.
const QRegularExpression kLinePrefix(QStringLiteral("^\\S+\\[\\d+\\] \\w+: "));

QStringList digestOf(const QString& log, const QString& localRoot, const QString& remoteFolder, int lines)
{
    QStringList kept;
    // Starts false, so lines ahead of the first prefixed one are dropped: they belong to no known
    // entry.
    bool keeping = false;
    for (QString line : log.split(u'\n')) {
        // A line without the prefix goes on the entry above it.
        const QRegularExpressionMatch prefix = kLinePrefix.match(line);
        if (prefix.hasMatch()) {
            line.remove(0, prefix.capturedLength());
            // The decision holds for the whole entry, so the unprefixed lines after a routine one
            // are dropped with it.
            keeping = !kRoutineLine.match(line).hasMatch();
        }
        if (keeping && !line.trimmed().isEmpty())
            kept << line.replace(localRoot, QStringLiteral("<here>")).replace(remoteFolder, QStringLiteral("<remote>"));
    }
    // With 5 lines kept and 2 wanted this is mid(3); with fewer kept than wanted, the maximum with
    // 0 returns them all.
    return kept.mid(std::max<qsizetype>(0, kept.size() - lines));
}

} // namespace

TwoComputers::TwoComputers(const QString& remoteFolder, const QString& conflictMode)
    : m_remoteFolder(remoteFolder), m_server(serverOptions()), m_fileSpace(m_server.dataFolder())
{
    if (!m_server.start(&m_error))
        return;
    // Recorded before any settle, so the first waitUntilSettled uses the short kSettle unless the
    // server has started again by then.
    m_serverAtLastSettle = m_server.processId();
    const auto reply = m_server.client().postForm(
        "api/1/client_account_info",
        {{"username", m_server.userName().toStdString()}, {"password", m_server.password().toStdString()}});
    const QString token = reply.json().value("authentication_token").toString();
    if (token.isEmpty()) {
        m_error = QStringLiteral("no sign-in: %1").arg(QString::fromStdString(reply.body));
        return;
    }
    for (int index = 0; index < kComputers; ++index) {
        QVariantMap sync;
        if (!conflictMode.isEmpty())
            sync.insert(QStringLiteral("conflictResolutionMode"), conflictMode);
        // The two computers' settings differ only in the uuid; they share the account and its
        // token.
        const QVariantMap settings{
            {"VaskAPIURL", m_server.baseUrl().toString()},
            {"QuarnVask Account Info",
             QVariantMap{{"Quarn Token", token}, {"Quarn Username", m_server.userName()}, {"uuid", computerName(index)}}},
            {"QSyncVaskD", sync}};
        m_computers[index] = std::make_unique<SyncMachine>(computerName(index), m_server.caFile(), settings);
        if (!m_computers[index]->error().isEmpty()) {
            m_error = m_computers[index]->error();
            return;
        }
    }
    // Each look asks every service, so the first look starts them all and
    // their start sequences (a pause of seconds before a service syncs) run
    // side by side rather than one after another.
    std::array<bool, kComputers> started{};
    platform::testing::pollUntil([&] {
        // A service once seen Completed stays marked and is not asked again, so it need not be
        // Completed at the same moment as the other one.
        for (int index = 0; index < kComputers; ++index)
            started[index] = started[index] || computer(index).menuBarStatus() == qsyncstatus::syncStatusCompleted;
        return std::all_of(started.begin(), started.end(), [](bool up) { return up; });
    }, kStartLimit);
    for (int index = 0; index < kComputers; ++index) {
        if (!started[index]) {
            m_error = QStringLiteral("the service of %1 did not start").arg(computerName(index));
            return;
        }
        QDir().mkpath(localRoot(index));
        computer(index).send("addSyncPath", {m_remoteFolder, localRoot(index)});
    }
}

// Members go in reverse order of declaration: the computers first, then the file space, then the
// server they use.
TwoComputers::~TwoComputers() = default;

QString TwoComputers::computerName(int index) const
{
    return index == 0 ? QStringLiteral("first") : QStringLiteral("second");
}

// Empty when the constructor gave up before making this computer.
QString TwoComputers::localRoot(int index) const
{
    return m_computers[index] ? m_computers[index]->folder(kLocalFolder) : QString();
}

bool TwoComputers::startService(int index)
{
    // The status call itself starts the service. Any answer counts as running, so the service may
    // still be busy when this returns true.
    return platform::testing::pollUntil([&] { return !computer(index).menuBarStatus().isEmpty(); }, kStartLimit);
}

bool TwoComputers::hookActedOn(const QString& relative, const QString& hook) const
{
    // For "P/a.txt" in the remote folder "/X" this is "/X/P/a.txt"; the path and the hook must
    // both match exactly.
    const QString filepath = m_remoteFolder + u'/' + relative;
    const QJsonArray requests = m_server.admin("requests", {}, false).json().value("requests").toArray();
    return std::any_of(requests.begin(), requests.end(), [&](const QJsonValue& request) {
        const QJsonObject entry = request.toObject();
        return entry.value("hook").toString() == hook && entry.value("filepath").toString() == filepath;
    });
}

bool TwoComputers::isQuiet(int index)
{
    SyncMachine& machine = computer(index);
    return machine.menuBarStatus() == qsyncstatus::syncStatusCompleted && machine.pendingCount() == 0;
}

// Succeeds on stillness, not on agreement: folders that differ but no longer change are settled
// too, so callers check differences() afterwards.
bool TwoComputers::waitUntilSettled(std::chrono::seconds limit)
{
    struct Seen {
        FolderState first, second, server;
        bool operator==(const Seen&) const = default;
    };
    std::optional<Seen> last;
    QElapsedTimer still;
    // A new process id means the server was started again since the last settle. The choice is
    // made once, before the polling.
    const auto settle = m_server.processId() == m_serverAtLastSettle ? kSettle : kSettleAfterOutage;
    const bool settled = platform::testing::pollUntil(
        [&] {
            if (!isQuiet(0) || !isQuiet(1)) {
                // Forgetting the last state makes a busy moment restart the count, even if the
                // files look the same afterwards.
                last.reset();
                return false;
            }
            Seen now{local(0), local(1), remote()};
            if (!last || !(*last == now)) {
                last = std::move(now);
                // If the last change is seen at 1.0 s, a kSettle of 3 s is met by the first look
                // from 4.0 s on.
                still.start();
                return false;
            }
            return still.elapsed() >= std::chrono::milliseconds(settle).count();
        },
        limit, kSettledLook);
    // After a failed wait the old id stays, so the next wait still allows the longer time after an
    // outage.
    if (settled)
        m_serverAtLastSettle = m_server.processId();
    return settled;
}

QStringList TwoComputers::differences() const
{
    // Read once, so both comparisons use the same state. If the second computer and the server
    // each equal the first, they equal each other, which spares a third comparison.
    const FolderState first = local(0);
    return FolderState::differences(first, computerName(0), local(1), computerName(1))
           + FolderState::differences(first, computerName(0), remote(), QStringLiteral("the server"));
}

QStringList TwoComputers::lostContents(const std::map<QByteArray, QString>& required) const
{
    // Contents are matched by digest and not by path, so a renamed file, a conflict copy or an
    // older version on the server all count as found.
    std::set<QByteArray> found = m_fileSpace.versionDigests(m_remoteFolder);
    for (int index = 0; index < kComputers; ++index) {
        for (const auto& [path, contents] : local(index).files)
            found.insert(ServerFileSpace::digestOf(contents));
    }
    QStringList lost;
    for (const auto& [digest, description] : required) {
        if (!found.contains(digest))
            lost << description;
    }
    return lost;
}

QString TwoComputers::logDigest(int lines) const
{
    QString digest;
    for (int index = 0; index < kComputers; ++index) {
        digest += QStringLiteral("---- %1, last %2 lines of note:\n").arg(computerName(index)).arg(lines);
        digest += digestOf(m_computers[index]->serviceLog(), localRoot(index), m_remoteFolder, lines).join(u'\n') + u'\n';
    }
    return digest;
}

void TwoComputers::keepLogs(const QString& folder) const
{
    QDir().mkpath(folder);
    for (int index = 0; index < kComputers; ++index) {
        QFile log(folder + u'/' + computerName(index) + QStringLiteral(".log"));
        if (log.open(QIODevice::WriteOnly | QIODevice::Truncate))
            log.write(m_computers[index]->serviceLog().toUtf8());
    }
}
