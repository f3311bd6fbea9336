/*
 * Keeps one zlib inflate stream alive across feed calls, so a member may begin in one piece of
 * input and end in a later one. Each call first uses up its input and then drains the output zlib
 * still holds, passing it on in pieces of up to 64 KiB. Whether the last member was complete is
 * remembered between calls.
 */
#include "devserver/content/GzipInflater.h"

#include <zlib.h>

#include <stdexcept>

namespace devserver {

namespace {

constexpr int kGzipWindowBits = 31;
constexpr std::size_t kOutputBytes = 1 << 16;

} // namespace

// Lives on the heap and stays put, because zlib's inner state points back to its z_stream.
// Defining it here also keeps zlib.h out of the header.
struct GzipInflater::Stream {
    z_stream z {};
    unsigned char out[kOutputBytes];
};

GzipInflater::GzipInflater() : m_stream(std::make_unique<Stream>())
{
    if (inflateInit2(&m_stream->z, kGzipWindowBits) != Z_OK)
        throw std::runtime_error("zlib unavailable");
}

GzipInflater::~GzipInflater()
{
    inflateEnd(&m_stream->z);
}

bool GzipInflater::feed(std::string_view data, const Sink& sink)
{
    z_stream& z = m_stream->z;
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    z.avail_in = static_cast<uInt>(data.size());
    while (z.avail_in > 0) {
        z.next_out = m_stream->out;
        z.avail_out = kOutputBytes;
        const int result = inflate(&z, Z_NO_FLUSH);
        // Z_BUF_ERROR only means that no progress was possible, so it is not bad data by itself.
        if (result != Z_OK && result != Z_STREAM_END && result != Z_BUF_ERROR)
            return false;
        const std::size_t produced = kOutputBytes - z.avail_out;
        // The view points into the reused output buffer, so the sink must copy what it wants to
        // keep.
        if (produced > 0)
            sink(std::string_view(reinterpret_cast<const char*>(m_stream->out), produced));
        m_atMemberEnd = result == Z_STREAM_END;
        // A further member may follow the end of one: start it afresh.
        if (result == Z_STREAM_END && inflateReset(&z) != Z_OK)
            return false;
        // Input is left but nothing moved, so another round would repeat without end.
        if (result == Z_BUF_ERROR && produced == 0)
            return false;
    }
    // Output may still be pending inside zlib for the input it has taken.
    for (int result = Z_OK; result == Z_OK && !m_atMemberEnd;) {
        z.next_out = m_stream->out;
        z.avail_out = kOutputBytes;
        result = inflate(&z, Z_NO_FLUSH);
        const std::size_t produced = kOutputBytes - z.avail_out;
        // No output means that zlib has nothing pending and waits for the next feed.
        if (produced == 0)
            break;
        sink(std::string_view(reinterpret_cast<const char*>(m_stream->out), produced));
        if (result == Z_STREAM_END) {
            m_atMemberEnd = true;
            if (inflateReset(&z) != Z_OK)
                return false;
        } else if (result != Z_OK && result != Z_BUF_ERROR) {
            return false;
        }
    }
    return true;
}

} // namespace devserver
