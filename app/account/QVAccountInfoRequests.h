#pragma once

#include "app/account/QVAccountTimings.h"

#include "core/net/QVNetworkRequestManagerDelegate.h"

#include <QMutex>
#include <QVariantMap>

#include <atomic>
#include <functional>

class QVAccountApiManagers;
class QVDelayedCalls;
class QVNeoAppDelegate;
class QVSharedNeoData;

// The account information and used-size requests, and the callbacks of the
// asynchronous account requests (this object is the delegate of the account
// managers).
//
// An account-information answer of 200 fills the account information, sets
// the services' "UseSSL" (always true: HTTPS only) and "chunkSize" defaults
// and "Quarn ReAuth", saves the account information and moves the start-up
// machine to level 4. An answer carrying an "error" text starts the
// re-authentication and is not applied as account data. The used-size poll,
// once started, goes on for the life of the object: one chain, whoever asks.
// Answers are handled one at a time.
class QVAccountInfoRequests : public QVNetworkRequestManagerDelegate {
public:
    static inline const QString kClientAccountInfoTag = QStringLiteral("client_account_info");
    static inline const QString kUsedSizeInfoTag = QStringLiteral("used_size_info");
    static inline const QString kClientAccountInfoPath = QStringLiteral("api/1/client_account_info");
    static inline const QString kUsedSizeInfoPath = QStringLiteral("api/1/used_size_info");
    static constexpr double kAccountInfoTimeout = 5.0;
    static constexpr double kUsedSizeTimeout = 10.0;
    static constexpr qint64 kBytesPerGibibyte = 1073741824;

    // Keys of the account information written here.
    static inline const QString kAccountStatusKey = QStringLiteral("Account Status");
    static inline const QString kAccountTypeKey = QStringLiteral("Account Type");
    static inline const QString kSubscriptionStartKey = QStringLiteral("Subscription Start Date");
    static inline const QString kCurrentPlanKey = QStringLiteral("Current Plan");
    static inline const QString kUnlimitedPlanKey = QStringLiteral("Unlimited Plan");
    static inline const QString kUnlimitedTypologyKey = QStringLiteral("Unlimited Typology");
    static inline const QString kUnlimitedUuidKey = QStringLiteral("Unlimited UUID Number");
    static inline const QString kAccountSpaceKey = QStringLiteral("Account Space");
    static inline const QString kQuarnUpUsedKey = QStringLiteral("QuarnUp Used Space");
    static inline const QString kSpaceUsedKey = QStringLiteral("Space Used Space");
    static inline const QString kSyncUsedKey = QStringLiteral("Sync Used Space");
    static inline const QString kTMUsedKey = QStringLiteral("TM Used Space");
    static inline const QString kTotalUsedKey = QStringLiteral("Total Used Space");

    struct Context {
        QVNeoAppDelegate* machine = nullptr;
        QVSharedNeoData* data = nullptr;
        QVAccountApiManagers* managers = nullptr;
        QVDelayedCalls* delayed = nullptr;
        QVAccountTimings timings;
        // The account panel shows the new figures (it also tells the
        // services whether the storage is full).
        std::function<void()> accountInfoUpdated;
    };

    explicit QVAccountInfoRequests(Context context);
    // The managers exist after their delegate; set before the first request.
    void setManagers(QVAccountApiManagers* managers) { m_context.managers = managers; }

    void retrieveClientAccountInfo();
    // Starts the used-size poll; once it runs, further calls change nothing.
    void retrieveUsedSizeInfo();
    // Asks for the used size again soon (a backup session has ended): now, or
    // once the spacing since the last request has passed; the poll's next
    // request then follows this one's answer. Nothing before the poll starts.
    void refreshUsedSizeInfo();

    // Whether the account's storage is full: the used space passes a known
    // quota and "Unlimited Plan" is not true. An unknown quota (none, or 0)
    // is never full.
    static bool isSpaceLimitReached(const QVariantMap& accountInfo);
    // What an account-information answer writes into the account information.
    static void applyClientAccountInfo(const QVariantMap& answer, QVariantMap& accountInfo);
    // What the "body" of a used-size answer writes.
    static void applyUsedSizeInfo(const QVariantMap& body, QVariantMap& accountInfo);

    quint64 accountSize() const { return m_accountSize; }
    quint64 usedSize() const { return m_usedSize; }

    // The request callbacks.
    void requestDidCompleteSuccessfully(const QVURLRequest& request, const QByteArray& body,
                                        const QVariant& userInfo) override;
    void requestDidFinishLoadingResponse(const QVNetworkRequestPtr& request,
                                         const QVNetworkResponsePtr& response) override;
    void requestDidFailWithError(const QVURLRequest& request, const platform::Error& error,
                                 const QVariant& userInfo) override;

    void checkAccountInfoError(const QByteArray& body, const QString& tag);
    void handleAccountInfoResponse(const QVNetworkResponse& response);
    void retryFailedAccountRequest(const QString& tag);

private:
    void sendUsedSizeRequest();
    bool sendTagged(const QString& path, const QString& tag, double timeout);
    void handleClientAccountInfo(const QVNetworkResponse& response);
    void handleUsedSizeInfo(const QVNetworkResponse& response);
    void scheduleUsedSizeRepoll();
    void scheduleUsedSizeRequest(QVAccountTimings::Delay delay);
    void after(QVAccountTimings::Delay delay, std::function<void()> work);
    static void updateServiceDefaults();

    Context m_context;
    QMutex m_handlerMutex;
    using Clock = std::chrono::steady_clock;
    std::atomic<bool> m_usedSizePollStarted{false};
    std::atomic<quint64> m_usedSizeGeneration{0};
    std::atomic<Clock::rep> m_lastUsedSizeRequest{0};
    std::atomic<quint64> m_accountSize{0};
    std::atomic<quint64> m_usedSize{0};
};
