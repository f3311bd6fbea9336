#include "core/net/QVCurlSessionPool.h"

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
    if (easy)
        curl_easy_cleanup(easy);
    if (multi)
        curl_multi_cleanup(multi);
}

QVCurlSessionPool::QVCurlSessionPool()
{
    initializeCurlOnce();
    m_share = curl_share_init();
    if (!m_share)
        return;
    curl_share_setopt(m_share, CURLSHOPT_LOCKFUNC, &QVCurlSessionPool::lock);
    curl_share_setopt(m_share, CURLSHOPT_UNLOCKFUNC, &QVCurlSessionPool::unlock);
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
    if (m_idle.size() < kMaximumIdleSessions)
        m_idle.push_back(std::move(session));
}

std::mutex& QVCurlSessionPool::mutexFor(curl_lock_data data)
{
    const int index = int(data);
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
