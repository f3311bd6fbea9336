/*
 * Puts mbedtls, zlib and librsync behind QByteArray. The signature functions belong together:
 * loadIntoSignature() creates the structure on the heap, and the last two carry its address
 * through a byte buffer, which therefore has meaning only in this process and while the structure
 * lives.
 */
#include "core/util/DataAdditions.h"

#include "platform/log/Log.h"

#include <librsync.h>
#include <mbedtls/md5.h>
#include <zlib.h>

#include <array>
#include <cstring>

namespace {

constexpr int kMD5Length = 16;
constexpr size_t kSignatureOutputBufferSize = 4096;
constexpr int kZlibDefaultLevel = Z_DEFAULT_COMPRESSION;

} // namespace

QString stringWithHexdigest(const QByteArray& data)
{
    std::array<unsigned char, kMD5Length> digest {};
    const int result = mbedtls_md5_ret(reinterpret_cast<const unsigned char*>(data.constData()),
                                       size_t(data.size()), digest.data());
    if (result != 0) {
        QV_LOG("MD5 digest failed: %d", result);
        return {};
    }
    return QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(digest.data()), kMD5Length).toHex());
}

QByteArray compressedDataWithCompressionLevel(const QByteArray& data, int level)
{
    // The worst-case size, so data that does not shrink still fits; compress2 then sets length to
    // the bytes written, and the truncate below cuts to that.
    uLongf length = compressBound(uLong(data.size()));
    QByteArray compressed(qsizetype(length), Qt::Uninitialized);
    const int result = compress2(reinterpret_cast<Bytef*>(compressed.data()), &length,
                                 reinterpret_cast<const Bytef*>(data.constData()), uLong(data.size()),
                                 level);
    if (result != Z_OK)
        QV_LOG("compress2 failed: %d", result);
    compressed.truncate(qsizetype(length));
    return compressed;
}

QByteArray compressedData(const QByteArray& data)
{
    return compressedDataWithCompressionLevel(data, kZlibDefaultLevel);
}

bool loadIntoSignature(const QByteArray& data, rs_signature** signature)
{
    rs_signature_t* loaded = nullptr;
    rs_job_t* job = rs_loadsig_begin(&loaded);
    if (!job)
        return false;

    std::array<char, kSignatureOutputBufferSize> output {};
    rs_buffers_t buffers {};
    buffers.next_in = const_cast<char*>(data.constData());
    buffers.avail_in = size_t(data.size());
    buffers.eof_in = 1;
    rs_result result;
    // All input is handed over at once with eof_in set. The output space is renewed each round and
    // its contents are not kept. Still being blocked with no input left ends the loop and counts
    // as a failure.
    do {
        buffers.next_out = output.data();
        buffers.avail_out = output.size();
        result = rs_job_iter(job, &buffers);
    } while (result == RS_BLOCKED && buffers.avail_in > 0);
    rs_job_free(job);

    if (result == RS_DONE && loaded && rs_build_hash_table(loaded) == RS_DONE) {
        *signature = loaded;
        return true;
    }
    // Freeing the job does not free the signature, so one left by a failed load or table build is
    // released here.
    if (loaded)
        rs_free_sumset(loaded);
    return false;
}

QByteArray dataWithSignatureStructurePointer(rs_signature* signature)
{
    return QByteArray(reinterpret_cast<const char*>(&signature), sizeof(signature));
}

rs_signature* signatureStructurePointer(const QByteArray& data)
{
    rs_signature* signature = nullptr;
    // A shorter buffer gives null; memcpy avoids reading a pointer from bytes that may not be
    // aligned for one.
    if (data.size() >= qsizetype(sizeof(signature)))
        std::memcpy(&signature, data.constData(), sizeof(signature));
    return signature;
}
