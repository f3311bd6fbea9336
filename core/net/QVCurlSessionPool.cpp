/*
 * Lends out libcurl sessions, takes them back, and gives their TLS connections one common
 * certificate store. acquire() reuses an idle session or makes one, and release() puts it back for
 * the next caller. While a transfer runs, libcurl calls back into lock() and unlock() for the
 * shared caches, and into installTrust(), which loads the store on the first TLS connection. Idle
 * sessions, the store and the share are common to all threads, each behind its own lock or
 * once-flag.
 */
#include "core/net/QVCurlSessionPool.h"

#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <mutex>

namespace {

// More idle sessions than this are closed: enough for every upload and
// download worker of a busy service, few enough to keep sockets in check.
constexpr std::size_t kMaximumIdleSessions = 32;

void initializeCurlOnce()
{
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

} // namespace

QVCurlSessionPool::Session::~Session()
{
    // Either handle may be null when acquire() could not create both. The easy handle goes first,
    // as libcurl asks.
    if (easy)
        curl_easy_cleanup(easy);
    if (multi)
        curl_multi_cleanup(multi);
}

QVCurlSessionPool::QVCurlSessionPool(const QByteArray& extraCaFile) : m_extraCaFile(extraCaFile)
{
    initializeCurlOnce();
    m_share = curl_share_init();
    if (!m_share)
        return;
    curl_share_setopt(m_share, CURLSHOPT_LOCKFUNC, &QVCurlSessionPool::lock);
    curl_share_setopt(m_share, CURLSHOPT_UNLOCKFUNC, &QVCurlSessionPool::unlock);
    // libcurl keeps this address for its lock callbacks, so the pool must stay where it is while
    // the share exists.
    curl_share_setopt(m_share, CURLSHOPT_USERDATA, this);
    curl_share_setopt(m_share, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
    curl_share_setopt(m_share, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
}

QVCurlSessionPool::~QVCurlSessionPool()
{
    // The sessions use the share: they go first.
    m_idle.clear();
    if (m_share)
        curl_share_cleanup(m_share);
    if (m_store)
        X509_STORE_free(m_store);
}

CURLcode QVCurlSessionPool::installTrust(CURL* easy, void* sslContext, void* pool)
{
    X509_STORE* store = static_cast<QVCurlSessionPool*>(pool)->trustedStore(easy);
    if (!store)
        return CURLE_SSL_CACERT_BADFILE;
    // The set1 call takes a reference of its own, so freeing the TLS context leaves the pool's
    // store alive.
    SSL_CTX_set1_cert_store(static_cast<SSL_CTX*>(sslContext), store);
    return CURLE_OK;
}

X509_STORE* QVCurlSessionPool::trustedStore(CURL* easy)
{
    // Runs once per pool, whatever the outcome: a null store is remembered too, and later
    // connections then fail in installTrust().
    std::call_once(m_storeOnce, [this, easy] { m_store = loadTrustedStore(easy); });
    return m_store;
}

X509_STORE* QVCurlSessionPool::loadTrustedStore(CURL* easy) const
{
    // The system's CAs are where libcurl itself would look for them.
    char* caFile = nullptr;
    char* caPath = nullptr;
    curl_easy_getinfo(easy, CURLINFO_CAINFO, &caFile);
    curl_easy_getinfo(easy, CURLINFO_CAPATH, &caPath);
    X509_STORE* store = X509_STORE_new();
    if (!store)
        return nullptr;
    bool loaded = false;
    if (caFile && X509_STORE_load_file(store, caFile) == 1)
        loaded = true;
    if (caPath && X509_STORE_load_path(store, caPath) == 1)
        loaded = true;
    // Neither of libcurl's locations gave anything, so OpenSSL's own default locations are used.
    if (!loaded)
        X509_STORE_set_default_paths(store);
    // Failed attempts leave entries in this thread's OpenSSL error queue, where later TLS calls
    // could take them for their own.
    ERR_clear_error();
    if (m_extraCaFile.isEmpty())
        return store;
    BIO* file = BIO_new_file(m_extraCaFile.constData(), "r");
    int added = 0;
    // Reading stops at the first block that is not a certificate, which includes the normal end of
    // the file.
    while (file) {
        X509* certificate = PEM_read_bio_X509(file, nullptr, nullptr, nullptr);
        if (!certificate)
            break;
        X509_STORE_add_cert(store, certificate); // a certificate already present is fine
        X509_free(certificate);
        ++added;
    }
    ERR_clear_error();
    if (file)
        BIO_free(file);
    // A named extra file that yields no certificate makes the whole load fail, rather than going
    // on with the system's CAs alone.
    if (added > 0)
        return store;
    X509_STORE_free(store);
    return nullptr;
}

QVCurlSessionPool::SessionPtr QVCurlSessionPool::acquire()
{
    {
        std::lock_guard lock(m_idleMutex);
        if (!m_idle.empty()) {
            SessionPtr session = std::move(m_idle.back());
            m_idle.pop_back();
            // Options go back to their defaults; open connections, the CA
            // store cache and the share stay.
            curl_easy_reset(session->easy);
            curl_easy_setopt(session->easy, CURLOPT_SHARE, m_share);
            return session;
        }
    }
    auto session = std::make_unique<Session>();
    session->multi = curl_multi_init();
    session->easy = curl_easy_init();
    if (!session->multi || !session->easy)
        return nullptr;
    curl_easy_setopt(session->easy, CURLOPT_SHARE, m_share);
    return session;
}

void QVCurlSessionPool::release(SessionPtr session)
{
    if (!session)
        return;
    std::lock_guard lock(m_idleMutex);
    // When the pool is full, the session stays in the parameter and is closed on return, after the
    // mutex has been released.
    if (m_idle.size() < kMaximumIdleSessions)
        m_idle.push_back(std::move(session));
}

std::mutex& QVCurlSessionPool::mutexFor(curl_lock_data data)
{
    const int index = int(data);
    // An index out of range falls back to the first mutex. Locking and unlocking both come through
    // here, so they pick the same one.
    return m_shareMutexes[index >= 0 && index < CURL_LOCK_DATA_LAST ? index : 0];
}

void QVCurlSessionPool::lock(CURL*, curl_lock_data data, curl_lock_access, void* context)
{
    static_cast<QVCurlSessionPool*>(context)->mutexFor(data).lock();
}

void QVCurlSessionPool::unlock(CURL*, curl_lock_data data, void* context)
{
    static_cast<QVCurlSessionPool*>(context)->mutexFor(data).unlock();
}
