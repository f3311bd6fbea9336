#pragma once

#include <QByteArray>

#include <curl/curl.h>
#include <openssl/ssl.h>

#include <memory>
#include <mutex>
#include <vector>

// Keeps libcurl sessions alive between exchanges, so that the next exchange
// with the same host goes over a connection that is already open and has
// finished its TLS handshake. A session is a multi handle (which owns the
// connection cache and the cached CA store) with its one easy handle; an
// exchange borrows a session for its whole run and gives it back afterwards.
// Every session shares one TLS session cache and one DNS cache, so even a new
// connection skips the full handshake when the server allows resumption, and
// one store of trusted CAs (the system's, plus the extra CA file the pool was
// made for), read once instead of for every connection.
//
// Threads: acquire() and release() may be called from any thread; a borrowed
// session belongs to the borrowing thread until it is released.
class QVCurlSessionPool {
public:
    struct Session {
        CURLM* multi = nullptr;
        CURL* easy = nullptr;
        ~Session();
    };
    using SessionPtr = std::unique_ptr<Session>;

    // The sessions trust the system's CAs and those of the PEM file, if named.
    explicit QVCurlSessionPool(const QByteArray& extraCaFile);
    ~QVCurlSessionPool();
    QVCurlSessionPool(const QVCurlSessionPool&) = delete;
    QVCurlSessionPool& operator=(const QVCurlSessionPool&) = delete;

    // An idle session with its options reset (its connections kept), or a
    // new one; null when libcurl cannot make one.
    SessionPtr acquire();
    // Keeps the session for a later exchange, unless enough are idle already.
    void release(SessionPtr session);

    // For CURLOPT_SSL_CTX_FUNCTION with the pool as data: gives the new TLS
    // context the pool's trusted CAs. A store that could not be read fails
    // the connection rather than trusting less or more than asked.
    static CURLcode installTrust(CURL* easy, void* sslContext, void* pool);

private:
    X509_STORE* trustedStore(CURL* easy);
    X509_STORE* loadTrustedStore(CURL* easy) const;
    static void lock(CURL*, curl_lock_data data, curl_lock_access, void* context);
    static void unlock(CURL*, curl_lock_data data, void* context);
    std::mutex& mutexFor(curl_lock_data data);

    const QByteArray m_extraCaFile;
    CURLSH* m_share = nullptr;
    std::once_flag m_storeOnce;
    X509_STORE* m_store = nullptr;
    std::mutex m_shareMutexes[CURL_LOCK_DATA_LAST];
    std::mutex m_idleMutex;
    std::vector<SessionPtr> m_idle; // most recently used last
};
