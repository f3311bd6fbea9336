#pragma once

#include <functional>
#include <memory>
#include <string_view>

namespace devserver {

// Inflates gzip data that arrives in pieces: one stream cut anywhere, or
// several members one after the other. Output goes to a sink piece by piece
// as it is made, so the caller can stop (by throwing from the sink) the
// moment a limit is passed, before the rest is inflated.
class GzipInflater {
public:
    using Sink = std::function<void(std::string_view)>;

    GzipInflater();
    ~GzipInflater();
    GzipInflater(const GzipInflater&) = delete;
    GzipInflater& operator=(const GzipInflater&) = delete;

    // False when the data is not gzip.
    bool feed(std::string_view data, const Sink& sink);
    // True when the data fed so far ends where a member ends (or none came).
    bool atMemberEnd() const { return m_atMemberEnd; }

private:
    struct Stream;
    std::unique_ptr<Stream> m_stream;
    bool m_atMemberEnd = true;
};

} // namespace devserver
