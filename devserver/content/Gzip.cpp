/*
 * Compresses a buffer held in memory into one gzip member with a single deflate call.
 */
#include "devserver/content/Gzip.h"

#include <zlib.h>

#include <stdexcept>

namespace devserver {

namespace {

constexpr int kGzipWindowBits = 31;

} // namespace

std::string Gzip::compress(std::string_view data)
{
    z_stream stream {};
    if (deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, kGzipWindowBits, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        throw std::runtime_error("zlib unavailable");
    // The bound depends on the stream's settings, so it is asked for after deflateInit2. With that
    // much room one Z_FINISH call can complete; the string is trimmed afterwards.
    std::string out(deflateBound(&stream, data.size()), '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    stream.avail_in = static_cast<uInt>(data.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = static_cast<uInt>(out.size());
    const int result = deflate(&stream, Z_FINISH);
    out.resize(stream.total_out);
    deflateEnd(&stream);
    // Checked only after deflateEnd, so a failure does not leak the zlib state.
    if (result != Z_STREAM_END)
        throw std::runtime_error("gzip compression failed");
    return out;
}

} // namespace devserver
