#pragma once

#include <QMutex>
#include <QString>
#include <QUrl>
#include <QVariantMap>

#include <atomic>
#include <functional>

// The main application's process-wide shared state: the account information
// every service request takes its credentials from, the service's base
// address, in-memory options and a few flags. Nothing here is stored; the
// start-up configuration fills it and QVShareNeoFunctions::saveAccountInfo
// writes the account information back.
//
// Every member may be used from any thread: the dictionaries and the address
// are handed out as copies and changed under one lock (updateAccountInfo runs
// its change inside it), so a reader never sees half a change.
class QVSharedNeoData {
public:
    using Change = std::function<void(QVariantMap&)>;

    // The name of the application's folder inside the data folder.
    static inline const QString kSupportFolderName = QStringLiteral("QuarnDrive Vask");

    // The process's instance, created on first use (safely from any thread).
    static QVSharedNeoData& sharedInstance();

    // A separate instance; tests make their own.
    QVSharedNeoData();
    QVSharedNeoData(const QVSharedNeoData&) = delete;
    QVSharedNeoData& operator=(const QVSharedNeoData&) = delete;

    QVariantMap accountInfo() const;
    void setAccountInfo(const QVariantMap& accountInfo);
    void updateAccountInfo(const Change& change);

    QUrl InfoApiUrl() const;
    void setInfoApiUrl(const QUrl& url);

    QVariantMap optionsDictionary() const;
    void updateOptionsDictionary(const Change& change);

    bool maintenance() const { return m_maintenance; }
    void setMaintenance(bool maintenance) { m_maintenance = maintenance; }
    bool online() const { return m_online; }
    void setOnline(bool online) { m_online = online; }
    qint64 iAMaxDepth() const { return m_iAMaxDepth; }
    void setIAMaxDepth(qint64 depth) { m_iAMaxDepth = depth; }

    // "QuarnDrive <version> <build number>", the user agent of the
    // application's requests; computed once.
    QString vaskVersion();
    // The application's folder in the user's data folder, created (mode 0700)
    // on first use; the path is answered even when it cannot be created.
    QString applicationSupportPath();

private:
    mutable QMutex m_mutex;
    QVariantMap m_accountInfo;
    QUrl m_infoApiUrl;
    QVariantMap m_optionsDictionary;
    QString m_vaskVersion;
    QString m_applicationSupportPath;
    std::atomic<bool> m_maintenance{false};
    std::atomic<bool> m_online{true};
    std::atomic<qint64> m_iAMaxDepth{0};
};
