#pragma once

#include "interfaces/QBackupServiceName.h"
#include "interfaces/QBackupXPCClient.h"
#include "interfaces/QRestoreServiceName.h"
#include "interfaces/QRestoreXPCClient.h"
#include "services/restore/tests/RestoreEndToEndSupport.h"

#include "devserver/testsupport/ServerItemState.h"
#include "devserver/testsupport/SuiteServer.h"
#include "platform/paths/Paths.h"
#include "platform/settings/SettingsDomain.h"

#include <QTemporaryDir>

#include <map>

namespace restoree2e {

// A folder backed up by the real backup service to a real devserver, for the
// end-to-end tests of a restore suite: set up once per suite, with later
// versions of some files and one file deleted (marked on the server), and
// put away afterwards with the settings and the services' folder as they
// were. The backup service is closed again once the backup is made.
class BackedUpFolder {
public:
    using Tree = std::map<QString, QByteArray>; // relative path -> contents
    using Versions = QList<std::pair<QString, QByteArray>>;

    static constexpr auto kFollowLimit = std::chrono::seconds(60);
    static constexpr auto kStopLimit = std::chrono::seconds(20);
    static inline const QString kBackupSettingsKey = QStringLiteral("QBackupD");

    BackedUpFolder(Tree backedUp, Versions laterVersions, QString deletedHere)
        : m_backedUp(std::move(backedUp)), m_laterVersions(std::move(laterVersions)),
          m_deletedHere(std::move(deletedHere))
    {
    }

    // The services' folder holds the cache of another server's backup: kept aside until tearDown().
    void setUp()
    {
        QDir().rename(serviceFolder(), savedServiceFolder());
        server.start();
        if (server.error().isEmpty())
            m_error = backUp();
        else
            m_error = server.error();
    }

    void tearDown()
    {
        if (serviceRuns(kQRestoreServiceName))
            QRestoreXPCClient().close();
        pollUntil([] { return !serviceRuns(kQRestoreServiceName); }, kStopLimit);
        passToActivatedServices(kExtraCAFileVariable, QString());
        if (m_domainExisted)
            domain.update([&](QVariantMap& all) { all = m_savedDomain; });
        else
            QFile::remove(domain.filePath());
        server.stop();
        // Later tests on this bus find the folder, and its cache, as they were.
        QDir(serviceFolder()).removeRecursively();
        QDir().rename(savedServiceFolder(), serviceFolder());
    }

    // Empty when the backup was made.
    const QString& error() const { return m_error; }
    const Tree& backedUp() const { return m_backedUp; }
    QString local(const QString& relative) const { return folder.path() + u'/' + relative; }
    // In a backup the remote path is the local one.
    QString remote(const QString& relative) const { return local(relative); }

    // What the server holds of a file (or of a version path); nothing for a 404.
    std::optional<QByteArray> serverContents(const QString& relativeOrVersion, bool isVersion = false) const
    {
        auto client = server->client();
        client.addHeader("Authorization: Bearer " + m_token.toStdString());
        devserver::testing::HttpParams query{
            {"filepath", (isVersion ? relativeOrVersion : remote(relativeOrVersion)).toStdString()}};
        if (isVersion)
            query.push_back({"isVersion", "true"});
        const auto reply = client.get("api/2/qss/download", query);
        return reply.status == 200 ? std::optional<QByteArray>(QByteArray::fromStdString(reply.body)) : std::nullopt;
    }

    static QString serviceFolder() { return platform::paths::applicationSupport() + QStringLiteral("/QBackupD"); }

    devserver::testing::SuiteServer server;
    QTemporaryDir folder;
    platform::SettingsDomain domain{platform::kQuarnDomain};

private:
    static inline const QString kExtraCAFileVariable = QStringLiteral("QV_EXTRA_CA_FILE");
    static inline const QString kAccountInfoKey = QStringLiteral("QuarnVask Account Info");

    static QString savedServiceFolder() { return serviceFolder() + QStringLiteral(".before-restore-tests"); }

    QString backUp()
    {
        m_domainExisted = domain.exists();
        m_savedDomain = domain.dictionary();
        const auto reply = server->client().postForm("api/1/client_account_info",
            {{"username", server->userName().toStdString()}, {"password", server->password().toStdString()}});
        m_token = reply.json().value(QStringLiteral("authentication_token")).toString();
        if (m_token.isEmpty() || !writeAccountSettings() || !passToActivatedServices(kExtraCAFileVariable, server->caFile()))
            return QStringLiteral("no account settings for the services");
        for (const auto& [path, contents] : m_backedUp) {
            if (!writeFile(local(path), contents))
                return QStringLiteral("cannot write ") + path;
        }
        QBackupXPCClient backup;
        if (!backup.preliminiaryTaskIsDone())
            return QStringLiteral("the backup service does not answer");
        const QString error = makeTheBackup(backup);
        // Closed whatever happened, so the next user of the test bus finds no service running.
        backup.removeBackupPath(folder.path());
        backup.close();
        if (!pollUntil([] { return !serviceRuns(kQBackupServiceName); }, kStopLimit))
            return QStringLiteral("the backup service does not end");
        return error;
    }

    QString makeTheBackup(QBackupXPCClient& backup)
    {
        backup.addBackupPath(folder.path(), folder.path());
        for (const auto& [path, contents] : m_backedUp) {
            if (!pollUntil([&] { return serverContents(path) == contents; }, kFollowLimit))
                return QStringLiteral("not backed up: ") + path;
        }
        for (const auto& [path, contents] : m_laterVersions) {
            const auto versionCount = [&] { return serverVersionPaths(server->dataFolder(), remote(path)).size(); };
            const auto versions = versionCount();
            writeFile(local(path), contents);
            if (!pollUntil([&] { return versionCount() > versions; }, kFollowLimit))
                return QStringLiteral("no new version of ") + path;
        }
        if (m_deletedHere.isEmpty())
            return {};
        QFile::remove(local(m_deletedHere));
        const QString gone = remote(m_deletedHere);
        if (!pollUntil([&] { return devserver::testing::ServerItemState::read(server->dataFolder(), gone).deletedMark; },
                       kFollowLimit))
            return QStringLiteral("the deletion is not marked on the server");
        return {};
    }

    bool writeAccountSettings()
    {
        const QString url = server->baseUrl().toString();
        return domain.update([&](QVariantMap& all) {
            all.insert(QStringLiteral("VaskAPIURL"), url);
            all.insert(kAccountInfoKey, QVariantMap{{QStringLiteral("Quarn Token"), m_token},
                                                   {QStringLiteral("Quarn Username"), server->userName()},
                                                   {QStringLiteral("uuid"), QStringLiteral("restore-e2e")}});
            QVariantMap backup = all.value(kBackupSettingsKey).toMap();
            backup.insert(QStringLiteral("qBackupDUrl"), url);
            // Repeated passes, a second apart: every change is found by the next pass.
            backup.insert(QStringLiteral("loopPathsInDevices"), true);
            backup.insert(QStringLiteral("baseTime"), 1);
            all.insert(kBackupSettingsKey, backup);
        });
    }

    Tree m_backedUp;
    Versions m_laterVersions;
    QString m_deletedHere;
    bool m_domainExisted = false;
    QVariantMap m_savedDomain;
    QString m_token;
    QString m_error;
};

} // namespace restoree2e
