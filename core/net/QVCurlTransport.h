#pragma once

#include "core/net/QVNetworkTransport.h"

#include <memory>

// The real transport: one libcurl easy handle per exchange, driven on the
// calling thread. TLS peers and host names are always verified against the
// system's trusted CAs; a PEM file named by the environment variable
// QV_EXTRA_CA_FILE adds more trusted CAs (the stand-in server's test CA),
// and nothing switches verification off. The events are polled at least
// every few tens of milliseconds, so a cancel or a time-out takes effect
// at once even while the server says nothing.
class QVCurlTransport final : public QVNetworkTransport {
public:
    platform::Error perform(const QVURLRequest& request, Events& events) override;

    // The one instance every manager uses unless told otherwise.
    static std::shared_ptr<QVNetworkTransport> shared();
};

// The environment variable naming an extra CA file to trust.
inline constexpr const char* kQVExtraCAFileVariable = "QV_EXTRA_CA_FILE";
