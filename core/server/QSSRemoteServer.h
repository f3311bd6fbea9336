#pragma once

#include "core/net/QVNetworkRequest.h"
#include "core/net/QVNetworkRequestManagerDelegate.h"
#include "core/net/QVNetworkResponse.h"
#include "core/server/QSSServer.h"

#include <QUrl>
#include <QVariant>

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

class QSAPIManager;
class QVCancellation;
class QVQuarnAPIRequestManager;

// Value and key pairs, value first, for QSSRemoteServer::parametersWithObjectsAndKeys: the list
// ends at the first pair without a value (an invalid QVariant).
using QSSParameterList = std::vector<std::pair<QVariant, QString>>;

// The file-space server over the service's HTTP API ("api/1/qss/...", "api/2/qss/...").
//
// It owns one service-API request manager bound to the host, port and scheme of APIURL, builds
// every request (parameters in the body for form and JSON calls, in the query for octet-stream
// POSTs and GETs), has the parameters delegate complete them with the account's credentials,
// and reads each reply through one envelope check ({"success": true, "body": {"status":
// "success", ...}}). Most calls block the calling thread until the reply; downloads run
// asynchronously and report to QSServerAsynchronousOperationDelegate on connection threads.
//
// Threads: every public function may be called from any thread; properties are guarded, and a
// credential change takes effect with the next request. Credentials never reach a log line.
//
// Failures are results: false, empty or -1 with a log line; out-parameters are left untouched.
// A download whose reply is not 2xx ends with an error and none of its body is handed on as
// content. Waiting for a server job is bounded (jobPollLimit) and ends early on
// cancelJobPolling() or cancelActiveOperations(), or when a state request reaches no server;
// after stopJobPolling() every wait ends at once.
class QSSRemoteServer : public QSSServer,
                        public QSSRemoteServerParametersDelegate,
                        public QSAsynchronousServer,
                        public QVNetworkRequestManagerDelegate {
public:
    static constexpr double kRequestTimeout = 900;
    static constexpr double kDefaultMaintenanceRetryInterval = 60;
    static constexpr double kDefaultReachabilityWaitMaxTime = 1200;
    static constexpr quint64 kDefaultMaintenanceRetryMaxAttempts = 10;
    // Seconds between two state requests of a server job.
    static constexpr double kJobPollInterval = 5;
    // State requests of one snapshot job before the wait gives up (an hour at 5 s).
    static constexpr int kDefaultJobPollLimit = 720;

    static inline const QString kBackupServiceType = QStringLiteral("qbackupd");

    // Its own parameters delegate until another is set; no URL yet.
    QSSRemoteServer();
    ~QSSRemoteServer() override;

    static std::shared_ptr<QSSRemoteServer> initWithAPIManager(const QSAPIManager& apiManager,
                                                               const QString& sourcePath, const QString& username,
                                                               const QString& password, const QString& secret,
                                                               const QString& uuid);
    static std::shared_ptr<QSSRemoteServer> initWithAPIURL(const QUrl& url, const QString& sourcePath,
                                                           const QString& username, const QString& password,
                                                           const QString& secret, const QString& uuid);
    static std::shared_ptr<QSSRemoteServer> initWithAPIManagerAndDelegate(
        const QSAPIManager& apiManager, const std::shared_ptr<QSSRemoteServerParametersDelegate>& delegate);

    // Same URL, credentials and delegates; default upload settings; its own request manager.
    std::shared_ptr<QSSServer> clone() const override;

    // ---- Properties ------------------------------------------------------------------------
    QUrl APIURL() const;
    // Re-points the request manager (port, host, SSL from the scheme, time-out, retry interval);
    // an equal URL changes nothing.
    void setAPIURL(const QUrl& url);
    QString username() const;
    void setUsername(const QString& value);
    QString password() const;
    void setPassword(const QString& value);
    QString secret() const;
    void setSecret(const QString& value);
    QString uuid() const;
    void setUuid(const QString& value);
    QString sourcePath() const;
    void setSourcePath(const QString& value);
    // Sent instead of user name and password when set.
    QString authToken() const;
    void setAuthToken(const QString& value);
    QString service() const;
    void setService(const QString& value);
    std::optional<bool> useSSL() const;
    void setUseSSL(const std::optional<bool>& value);
    std::optional<bool> resumable() const;
    void setResumable(const std::optional<bool>& value);
    std::optional<bool> gzip() const;
    void setGzip(const std::optional<bool>& value);
    // Seconds; unset (or 0) means the request manager's time-out.
    std::optional<double> uploadTimeout() const;
    void setUploadTimeout(const std::optional<double>& value);
    bool debugLog() const;
    void setDebugLog(const bool& value);
    double maintenanceRetryInterval() const;
    void setMaintenanceRetryInterval(const double& seconds);
    double reachabilityWaitMaxTime() const;
    void setReachabilityWaitMaxTime(const double& seconds);
    quint64 maintenanceRetryMaxAttempts() const;
    void setMaintenanceRetryMaxAttempts(const quint64& attempts);
    // The service's main API host, which answers existence checks; empty: APIURL's host.
    QString mainAPIHost() const;
    void setMainAPIHost(const QString& host);
    // How many state requests one job wait may make; at least 1.
    int jobPollLimit() const;
    void setJobPollLimit(int rounds);

    // The parameters delegate; null means the server itself.
    std::shared_ptr<QSSRemoteServerParametersDelegate> delegate() const;
    void setDelegate(const std::shared_ptr<QSSRemoteServerParametersDelegate>& delegate);
    std::shared_ptr<QSServerAsynchronousOperationDelegate> asynchronousOperationDelegate() const override;
    void setAsynchronousOperationDelegate(
        const std::shared_ptr<QSServerAsynchronousOperationDelegate>& delegate) override;
    std::shared_ptr<QSAPIManager> APIManager() const;
    void setAPIManager(const std::shared_ptr<QSAPIManager>& manager);
    QVQuarnAPIRequestManager& networkRequestManager() const;

    // ---- Parameters and requests -----------------------------------------------------------
    // The pairs up to the first one without a value, completed by the parameters delegate.
    QVariantMap parametersWithObjectsAndKeys(const QSSParameterList& pairs);
    // The pairs over the server's own credentials (token, else user name and password; secret,
    // uuid, service when set).
    QVariantMap parametersWithObjectsAndKeys1(const QSSParameterList& pairs) const;
    // As its own parameters delegate: the service, and parametersWithObjectsAndKeys1's completion.
    QString serviceType() override;
    QVariantMap parametersWithObjectsAndKeys(const QVariantMap& parameters) override;

    QVNetworkRequestPtr networkGETRequestWithPath(const QString& path, const QString& contentType,
                                                  const std::optional<QVariantMap>& params) const;
    // The body by content type: JSON of the object, its form encoding, or the bytes themselves.
    QVNetworkRequestPtr networkPOSTRequestWithPath(const QString& path, const QString& contentType,
                                                   const std::optional<QVariantMap>& params,
                                                   const QVariant& requestObject) const;
    // Cancels every request in flight and every job wait, and waits until they have ended.
    void cancelActiveOperations();
    // Ends the job waits running now (a later wait runs normally).
    void cancelJobPolling();
    // Ends the job waits running now and every later one at once: for an owner about to end,
    // whose next wait may begin just after the stop.
    void stopJobPolling();

    // ---- Chunked upload --------------------------------------------------------------------
    qint64 uploadChunk(const QByteArray& chunk, const QVariantMap& fileInfo, QVariantMap* apiInfo) override;
    qint64 uploadChunk_2(const QByteArray& chunk, const QVariantMap& fileInfo) override;
    qint64 uploadGZippedChunk(const QByteArray& compressedChunk, const QVariantMap& fileInfo) override;

    // ---- Downloads -------------------------------------------------------------------------
    void startDownloadingFileAtPath(const QString& path) override;
    void startDownloadingFileAtPathWithAsynchronousOperationDelegate(
        const QString& path, const std::shared_ptr<QSServerAsynchronousOperationDelegate>& delegate) override;
    void startDownloadingFileAtPathWithAsynchronousOperationDelegateIsVersion(
        const QString& path, const std::shared_ptr<QSServerAsynchronousOperationDelegate>& delegate,
        bool isVersion) override;
    void startDownloadingDeltaForFileAtPath(const QString& path, const QByteArray& signatureData) override;
    QByteArray downloadChunkForFile(const QString& path, quint64 offset, quint64 length, bool* isEof) override;

    void requestDidReceiveResponse(const QVNetworkRequestPtr& request,
                                   const QVNetworkResponsePtr& response) override;
    void requestDidReceiveData(const QVNetworkRequestPtr& request, const QByteArray& data,
                               const QVNetworkResponsePtr& response, bool& shouldStore,
                               bool& shouldCancel) override;
    void requestDidFinishLoadingResponse(const QVNetworkRequestPtr& request,
                                         const QVNetworkResponsePtr& response) override;
    void requestDidFailWithResponse(const QVNetworkRequestPtr& request,
                                    const QVNetworkResponsePtr& response) override;

    // ---- File and folder operations --------------------------------------------------------
    bool trashFile(const QString& path, QString* trashedFile) override;
    bool restoreFile(const QString& path, QString* originalFile) override;
    bool deleteFileWithDeleteType(const QString& path, const QString& deleteType,
                                  const QStringList& versionsPaths, QVariantMap* deletedVersionInfo) override;
    bool deleteFile(const QString& path) override;
    bool mkdir(const QString& path, bool withParents) override;
    bool createDirectoriesAtPaths(const QStringList& paths, bool withIntermediateDirectories,
                                  const QVariantMap& attributes, platform::Error* error) override;
    bool createDirectoryAtPath(const QString& path, bool withIntermediateDirectories,
                               const QVariantMap& attributes, platform::Error* error) override;
    bool fileExistsAtPathAdditionalInfo(const QString& path, QVariantMap* info) override;
    bool setAttributesOfItemAtPath(const QVariantMap& attributes, const QString& path) override;
    bool setAttributesOfItemAtPathError(const QVariantMap& attributes, const QString& path,
                                        platform::Error* error) override;
    bool moveItemAtPath(const QString& sourcePath, const QString& destinationPath) override;
    QString md5WithFileAtPath(const QString& path) override;
    QString sha1WithFileAtPath(const QString& path) override;
    bool createSymbolicLinkAtPath(const QString& path, const QString& destinationPath,
                                  const QVariantMap& options, platform::Error* error = nullptr) override;
    QString destinationOfSymbolicLinkAtPath(const QString& path) override;
    bool unmarkFromDelete(const QString& path, const QString& originalFile, QVariantMap* info) override;
    bool markAsDeleted(const QString& path, QVariantMap* apiInfo) override;

    // ---- Server jobs and the remote snapshot -----------------------------------------------
    // The arguments already carry the credentials (made by parametersWithObjectsAndKeys).
    bool submitJob(const QString& jobName, const QVariantMap& arguments);
    // 2 finished (*result = "job_result"), 3 failed, -1 the request failed, else still running.
    qint32 getJobStatus(const QString& jobName, QVariant* result);
    std::unique_ptr<DirSnapshot> snapshotForPath(const QString& path, const QVariantMap& options) override;

    // The body of a reply that passes the envelope check, or nothing.
    static std::optional<QVariantMap> checkEnvelope(const QVariant& reply);
    // Why a reply fails the envelope check, for the log: the status and what
    // was missing or wrong, with the server's own error text when it sent one.
    static QString refusalReason(const QVNetworkResponsePtr& response);

private:
    struct SnapshotJobForm;
    enum class DownloadKind { None, File, Delta };

    // The parameters delegate's service type (this server's own while it is its own delegate).
    QString ownerServiceType();
    QVNetworkResponsePtr send(const QVNetworkRequestPtr& request);
    // Sends and checks: the body, or nothing after "Unexpected API response." and why.
    std::optional<QVariantMap> sendForBody(const QVNetworkRequestPtr& request);
    static std::optional<QVariantMap> checkedBody(const QVNetworkResponsePtr& response);
    std::optional<QVariantMap> postForm(const QString& path, const QVariantMap& parameters);
    // The same; a refusal of the server (a reply with an HTTP status) also sets *refusal.
    std::optional<QVariantMap> postForm(const QString& path, const QVariantMap& parameters, platform::Error* refusal);
    std::optional<QVariantMap> postJSON(const QString& path, const QVariantMap& parameters);
    static void copyVersionInfo(const QVariantMap& body, QVariantMap* info);
    static void addModificationDate(const QVariantMap& attributes, QVariantMap* parameters);

    QVariantMap uploadParameters(const QVariantMap& fileInfo, bool resumable, bool gzipped);
    QVNetworkRequestPtr uploadRequest(const QVariantMap& parameters, const QByteArray& chunk) const;
    double effectiveUploadTimeout() const;

    QString nextDownloadRequestId();
    std::shared_ptr<QSServerAsynchronousOperationDelegate> receiverFor(const QVNetworkResponsePtr& response) const;
    void forgetDownload(const QVNetworkResponsePtr& response);
    void finishDownload(const QVNetworkResponsePtr& response, const platform::Error& error);
    static DownloadKind downloadKindOf(const QVNetworkResponsePtr& response);

    bool waitForJob(const QString& jobName, QVariant* result, qint32* state);
    // getJobStatus, telling also whether any server answered (*answered false: no reply at all).
    qint32 requestJobStatus(const QString& jobName, QVariant* result, bool* answered);
    std::unique_ptr<DirSnapshot> loadSnapshotResult(const QVariant& result, const SnapshotJobForm& form);
    static void clearSnapshotCache(const SnapshotJobForm& form);

    mutable std::mutex m_mutex;
    QUrl m_APIURL;
    QString m_username;
    QString m_password;
    QString m_secret;
    QString m_uuid;
    QString m_sourcePath;
    QString m_authToken;
    QString m_service;
    std::optional<bool> m_useSSL;
    std::optional<bool> m_resumable;
    std::optional<bool> m_gzip;
    std::optional<double> m_uploadTimeout;
    bool m_debugLog = false;
    double m_maintenanceRetryInterval = kDefaultMaintenanceRetryInterval;
    double m_reachabilityWaitMaxTime = kDefaultReachabilityWaitMaxTime;
    quint64 m_maintenanceRetryMaxAttempts = kDefaultMaintenanceRetryMaxAttempts;
    QString m_mainAPIHost;
    int m_jobPollLimit = kDefaultJobPollLimit;
    std::shared_ptr<QSSRemoteServerParametersDelegate> m_delegate;
    std::weak_ptr<QSServerAsynchronousOperationDelegate> m_asynchronousOperationDelegate;
    std::shared_ptr<QSAPIManager> m_APIManager;
    std::shared_ptr<QVCancellation> m_jobCancellation;
    bool m_jobPollingStopped = false;

    // Downloads started with their own delegate, by request identifier, held until they end.
    mutable std::mutex m_downloadsMutex;
    std::map<QString, std::shared_ptr<QSServerAsynchronousOperationDelegate>> m_downloadDelegates;
    std::atomic<quint64> m_downloadSequence{0};

    // Last: destroyed first, so no connection reports to a half-destroyed server.
    std::unique_ptr<QVQuarnAPIRequestManager> m_networkRequestManager;
};
