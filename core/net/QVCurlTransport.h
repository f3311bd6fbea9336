#pragma once

#include "core/net/QVNetworkTransport.h"

#include <QByteArray>

#include <atomic>
#include <map>
#include <memory>
#include <mutex>

class QVCurlSessionPool;

// The real transport: each exchange borrows a libcurl session from a pool
// and drives it on the calling thread, so connections, TLS sessions and the
// CA store outlive one exchange (keep-alive to the same host, HTTP/2 where
// offered). TLS peers and host names are always verified against the
// system's trusted CAs; a PEM file named by the environment variable
// QV_EXTRA_CA_FILE adds more trusted CAs (the stand-in server's test CA),
// and nothing switches verification off. The events are polled at least
// every few tens of milliseconds, so a cancel or a time-out takes effect
// at once even while the server says nothing.
class QVCurlTransport final : public QVNetworkTransport {
public:
    QVCurlTransport();
    ~QVCurlTransport() override;

    platform::Error perform(const QVURLRequest& request, Events& events) override;

    // The one instance every manager uses unless told otherwise.
    static std::shared_ptr<QVNetworkTransport> shared();

    // How many connections the exchanges so far had to open (the rest went
    // over connections kept from earlier exchanges).
    quint64 connectionsOpened() const { return m_connectionsOpened.load(); }

private:
    // Sessions trust one set of CAs each: a connection or TLS session made
    // while one extra CA file was trusted is never reused under another.
    QVCurlSessionPool& sessionsFor(const QByteArray& extraCaFile);

    std::mutex m_poolsMutex;
    std::map<QByteArray, std::unique_ptr<QVCurlSessionPool>> m_pools;
    std::atomic<quint64> m_connectionsOpened{0};
};

// The environment variable naming an extra CA file to trust.
inline constexpr const char* kQVExtraCAFileVariable = "QV_EXTRA_CA_FILE";
