#pragma once

#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <functional>
#include <optional>

class QVRemoteTaskServices;
class QVServerJobs;

// Carries out one task the server handed over: changes a service's settings
// and closes that service's client so the service starts again with them,
// reports the backup status, refreshes the account information, clears the
// backup cache or runs the fix-version-zero job. Every task but
// "fix_version_zero" and an unknown name sends a task result.
//
// What a task hands over is checked before anything is stored: addresses
// must be https, numbers must be in range, path lists must name folders of
// this user (see QVRemoteTaskArguments.h), and a folder a task adds to the
// backup never brings the user's secret stores with it. A task that is refused, or finds
// no settings to change, stores nothing and reports false.
class QVRemoteTaskExecutor {
public:
    static inline const QString KTaskFixVersionsZero = QStringLiteral("fix_version_zero");
    static inline const QString KTaskUpdateVaskUrl = QStringLiteral("change_vaskApiUrl");
    static inline const QString KTaskUpdateQbackupdUrl = QStringLiteral("change_qbackupdApiUrl");
    static inline const QString KTaskUpdateQSyncUrl = QStringLiteral("change_qsyncApiUrl");
    static inline const QString KTaskUpdateMaxVerNum = QStringLiteral("change_max_version_num");
    static inline const QString KTaskUpdateLocalDelete = QStringLiteral("change_local_file_delete");
    static inline const QString KTaskUpdateChunkSize = QStringLiteral("change_chunk_size");
    static inline const QString KTaskUpdateMaxParallelUpload = QStringLiteral("change_max_parallel_upload");
    static inline const QString KTaskUpdateMaxParallelDownload = QStringLiteral("change_max_parallel_download");
    static inline const QString KTaskUpdateQbackupdInclusionList = QStringLiteral("change_inclusion_list");
    static inline const QString KTaskUpdateQbackupdExclusionList = QStringLiteral("change_exclusion_list");
    static inline const QString KTaskUpdateQbackupdGetStatus = QStringLiteral("get_backup_status");
    static inline const QString KTaskUpdateAccountInfo = QStringLiteral("update_account_info");
    static inline const QString KTaskRebuildQbackupdCache = QStringLiteral("rebuild_qbackupd_cache");

    static inline const QString kTaskNameKey = QStringLiteral("task_name");
    static inline const QString kTaskArgsKey = QStringLiteral("task_args");
    static inline const QString kLastBackupKey = QStringLiteral("last_backup");
    static constexpr qint64 kChunkSizeUnit = 1000;
    static constexpr qint64 kDefaultParallelTransfers = 2;
    static constexpr qint64 kDefaultRetention = 0;
    // "Keep every version".
    static constexpr qint64 kLowestVersionCount = -1;

    struct Context {
        QVServerJobs* jobs = nullptr;
        QVRemoteTaskServices* services = nullptr;
        std::function<void()> retrieveClientAccountInfo;
        // Where path lists may point; the user's home and mount folders by default.
        QString home;
        QStringList mountFolders;
        // The application's data folder, holding the backup service's cache.
        QString applicationSupport;
        // The folder of the settings files.
        QString preferences;
    };

    explicit QVRemoteTaskExecutor(Context context);

    void executeRemoteTask(const QVariantMap& entry);

    // The recognised names, in the order they are compared.
    static const QStringList& taskNames();

private:
    using Handler = void (QVRemoteTaskExecutor::*)(const QString& name, const QVariant& argument);
    struct Task {
        QString name;
        Handler handler;
    };
    static const QList<Task>& tasks();

    void fixVersionZero(const QString& name, const QVariant& argument);
    void updateVaskUrl(const QString& name, const QVariant& argument);
    void updateBackupUrl(const QString& name, const QVariant& argument);
    void updateSyncUrl(const QString& name, const QVariant& argument);
    void updateMaxVersionNum(const QString& name, const QVariant& argument);
    void updateLocalDelete(const QString& name, const QVariant& argument);
    void updateChunkSize(const QString& name, const QVariant& argument);
    void updateMaxParallelUpload(const QString& name, const QVariant& argument);
    void updateMaxParallelDownload(const QString& name, const QVariant& argument);
    void updateInclusionList(const QString& name, const QVariant& argument);
    void updateExclusionList(const QString& name, const QVariant& argument);
    void getBackupStatus(const QString& name, const QVariant& argument);
    void updateAccountInfo(const QString& name, const QVariant& argument);
    void rebuildBackupCache(const QString& name, const QVariant& argument);

    // Stores a setting in a service's sub-dictionary, reports, closes that service's client.
    void storeServiceSetting(const QString& name, const QString& service, const QString& key,
                             const std::optional<QVariant>& value);
    void storeParallelTransfers(const QString& name, const QString& key, const QVariant& argument);
    void storePathList(const QString& name, const QString& key, const QVariant& argument);
    bool storeInclusions(const QStringList& paths, const QStringList& secrets);
    bool storeExclusions(const QStringList& paths, const QStringList& secrets);
    void closeClient(const QString& service);
    void report(const QString& name, bool result, const std::optional<QString>& output = std::nullopt);
    std::optional<QString> urlArgument(const QString& name, const QVariant& argument);
    static bool storeInSubDictionary(const QString& service, const QString& key, const QVariant& value);

    Context m_context;
};
