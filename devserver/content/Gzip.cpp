#include "devserver/content/Gzip.h"

#include <zlib.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <stdexcept>

namespace devserver {

namespace {

constexpr int kGzipWindowBits = 31;
constexpr std::size_t kBufferBytes = 1 << 16;

struct InflateStream {
    z_stream stream {};
    InflateStream()
    {
        if (inflateInit2(&stream, kGzipWindowBits) != Z_OK)
            throw std::runtime_error("zlib unavailable");
    }
    ~InflateStream() { inflateEnd(&stream); }
};

} // namespace

std::string Gzip::compress(std::string_view data)
{
    z_stream stream {};
    if (deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, kGzipWindowBits, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        throw std::runtime_error("zlib unavailable");
    std::string out(deflateBound(&stream, data.size()), '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    stream.avail_in = static_cast<uInt>(data.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = static_cast<uInt>(out.size());
    const int result = deflate(&stream, Z_FINISH);
    out.resize(stream.total_out);
    deflateEnd(&stream);
    if (result != Z_STREAM_END)
        throw std::runtime_error("gzip compression failed");
    return out;
}

bool Gzip::decompressFile(const std::string& source, const std::string& destination)
{
    std::ifstream in(source, std::ios::binary);
    std::ofstream out(destination, std::ios::binary | std::ios::trunc);
    auto inBuffer = std::make_unique<char[]>(kBufferBytes);
    auto outBuffer = std::make_unique<char[]>(kBufferBytes);
    InflateStream inflater;
    z_stream& stream = inflater.stream;
    bool insideMember = false;
    bool ok = in.good() && out.good();
    while (ok) {
        in.read(inBuffer.get(), kBufferBytes);
        const auto count = in.gcount();
        if (count == 0)
            break;
        stream.next_in = reinterpret_cast<Bytef*>(inBuffer.get());
        stream.avail_in = static_cast<uInt>(count);
        while (ok && stream.avail_in > 0) {
            stream.next_out = reinterpret_cast<Bytef*>(outBuffer.get());
            stream.avail_out = kBufferBytes;
            const int result = inflate(&stream, Z_NO_FLUSH);
            insideMember = result != Z_STREAM_END;
            ok = result == Z_OK || result == Z_STREAM_END || result == Z_BUF_ERROR;
            out.write(outBuffer.get(), static_cast<std::streamsize>(kBufferBytes - stream.avail_out));
            // A further member may follow the end of one: start it afresh.
            if (result == Z_STREAM_END)
                ok = ok && inflateReset(&stream) == Z_OK;
        }
    }
    out.close();
    ok = ok && !insideMember && out.good();
    if (!ok)
        std::remove(destination.c_str());
    return ok;
}

} // namespace devserver
