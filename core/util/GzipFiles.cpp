// gzip compression and decompression of files (zlib, gzip wrapper).
#include "core/util/FileUtilities.h"

#include "platform/log/Log.h"

#include <QFileInfo>
#include <QSaveFile>

#include <zlib.h>

#include <array>

namespace {

constexpr int kChunkSize = 16383;
constexpr int kGzipWindowBits = 31;  // 15 bits of window, gzip wrapper only
constexpr int kGzipLevel = 9;
constexpr int kMemoryLevel = 8;

// A broken stream state is a programming error, never bad data: stop.
void checkStreamState(bool condition, const char* operation, const char* text)
{
    if (!condition)
        qFatal("%s (NSFileManager+Quarn): assertion failed: %s", operation, text);
}

// x.gz -> x; empty when removing the extension leaves the same name.
QString gunzipOutputPath(const QString& path)
{
    const QFileInfo info(path);
    const QString suffix = info.suffix();
    if (suffix.isEmpty())
        return {};
    return path.left(path.size() - suffix.size() - 1);
}

constexpr qint64 kNoLimit = -1;

// Inflates every gzip member of `source` into `output`, one after the other
// as gzip -dc does; true when the file ended right after a whole member and
// no more than `limit` bytes came out (kNoLimit: any number).
bool inflateInto(QFile& source, QIODevice& output, qint64 limit)
{
    z_stream stream {};
    if (inflateInit2(&stream, kGzipWindowBits) != Z_OK)
        return false;
    std::array<char, kChunkSize> in {};
    std::array<char, kChunkSize> out {};
    int ret = Z_OK;
    qint64 total = 0;
    bool failed = false;
    // A full output buffer may leave output pending inside zlib: inflate
    // again before reading on, or the end of the file would cut it off.
    bool outputFull = false;
    while (!failed) {
        if (stream.avail_in == 0 && !outputFull) {
            const qint64 read = source.read(in.data(), in.size());
            if (read <= 0) {
                failed = read < 0;
                break;  // at the end of the file: complete only after a whole member
            }
            stream.next_in = reinterpret_cast<Bytef*>(in.data());
            stream.avail_in = uInt(read);
        }
        if (ret == Z_STREAM_END) {
            // More bytes after a member: they must be another member.
            inflateReset(&stream);
        }
        stream.next_out = reinterpret_cast<Bytef*>(out.data());
        stream.avail_out = uInt(out.size());
        ret = inflate(&stream, Z_NO_FLUSH);
        checkStreamState(ret != Z_STREAM_ERROR, "gunzipItemAtPath", "ret != Z_STREAM_ERROR");
        if (ret == Z_NEED_DICT || ret == Z_DATA_ERROR || ret == Z_MEM_ERROR) {
            failed = true;
            break;
        }
        outputFull = stream.avail_out == 0 && ret != Z_STREAM_END;
        const qint64 produced = qint64(out.size() - stream.avail_out);
        total += produced;
        if (limit != kNoLimit && total > limit) {
            QV_LOG("the decompressed data would exceed %lld bytes", static_cast<long long>(limit));
            failed = true;
            break;
        }
        if (output.write(out.data(), produced) != produced)
            failed = true;
    }
    inflateEnd(&stream);
    return !failed && ret == Z_STREAM_END;
}

// Deflates all of `source` into `output` as one gzip stream.
bool deflateInto(QFile& source, QFile& output)
{
    z_stream stream {};
    if (deflateInit2(&stream, kGzipLevel, Z_DEFLATED, kGzipWindowBits, kMemoryLevel, Z_DEFAULT_STRATEGY) != Z_OK)
        return false;
    std::array<char, kChunkSize> in {};
    std::array<char, kChunkSize> out {};
    int flush = Z_NO_FLUSH;
    int ret = Z_OK;
    bool failed = false;
    while (flush != Z_FINISH && !failed) {
        const qint64 read = source.read(in.data(), in.size());
        if (read < 0) {
            failed = true;
            break;
        }
        flush = source.atEnd() ? Z_FINISH : Z_NO_FLUSH;
        stream.next_in = reinterpret_cast<Bytef*>(in.data());
        stream.avail_in = uInt(read);
        do {
            stream.next_out = reinterpret_cast<Bytef*>(out.data());
            stream.avail_out = uInt(out.size());
            ret = deflate(&stream, flush);
            checkStreamState(ret != Z_STREAM_ERROR, "gzipItemAtPath", "ret != Z_STREAM_ERROR");
            const qint64 produced = qint64(out.size() - stream.avail_out);
            if (output.write(out.data(), produced) != produced) {
                failed = true;
                break;
            }
        } while (stream.avail_out == 0);
        if (!failed)
            checkStreamState(stream.avail_in == 0, "gzipItemAtPath", "strm.avail_in == 0");
    }
    if (!failed)
        checkStreamState(ret == Z_STREAM_END, "gzipItemAtPath", "ret == Z_STREAM_END");
    deflateEnd(&stream);
    return !failed;
}

} // namespace

bool gunzipItemAtPath(const QString& path, qint64 maxOutputBytes)
{
    QFile source(path);
    if (!source.exists())
        return false;
    const QString outputPath = gunzipOutputPath(path);
    if (outputPath.isEmpty() || !source.open(QIODevice::ReadOnly)) {
        QV_LOG("cannot decompress %s", qUtf8Printable(path));
        return false;
    }
    // Written beside the output and renamed over it only once complete, so a
    // cut or corrupt file leaves neither a partial output nor a lost source.
    QSaveFile output(outputPath);
    if (!output.open(QIODevice::WriteOnly))
        return false;
    // As gunzip does, the output keeps the source's mode: a private download
    // stays private (a new file would otherwise take the umask's default).
    if (!output.setPermissions(source.permissions())) {
        output.cancelWriting();
        return false;
    }
    if (!inflateInto(source, output, maxOutputBytes < 0 ? kNoLimit : maxOutputBytes)) {
        QV_LOG("cannot decompress %s: the file is incomplete or damaged", qUtf8Printable(path));
        output.cancelWriting();
        return false;
    }
    source.close();
    if (!output.commit())
        return false;
    QFile::remove(path);
    return true;
}

bool gzipItemAtPath(const QString& source, const QString& destination)
{
    QFile input(source);
    QFile output(destination);
    if (!input.open(QIODevice::ReadOnly) || !output.open(QIODevice::ReadWrite | QIODevice::Truncate))
        return false;
    return deflateInto(input, output) && output.flush();
}
