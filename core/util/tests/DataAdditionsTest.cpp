/*
 * Checks digests, zlib compression and the loading of rsync signatures against references that do
 * not depend on the helpers under test. Digests are compared with known MD5 values, compressed
 * bytes are unpacked by zlib itself, and signatures come from a librsync job. A mistake shared by
 * an encoder and its own decoder therefore cannot pass.
 */
#include "RsyncTestSupport.h"

#include "core/util/DataAdditions.h"

#include <librsync.h>
#include <zlib.h>

#include <gtest/gtest.h>

namespace {

TEST(HexDigest, KnownMD5Vectors)
{
    EXPECT_EQ(stringWithHexdigest(QByteArray()), QLatin1String("d41d8cd98f00b204e9800998ecf8427e"));
    EXPECT_EQ(stringWithHexdigest("abc"), QLatin1String("900150983cd24fb0d6963f7d28e17f72"));
    EXPECT_EQ(stringWithHexdigest(QByteArray(1024 * 1024, '\0')), QLatin1String("b6d81b360a5672d80c27430f39153e2c"));
}

// The caller passes the original size because a zlib stream does not record it. If the stream is
// damaged or holds more than that size, the marker text comes back and the comparison with the
// original fails.
QByteArray uncompressed(const QByteArray& compressed, qsizetype originalSize)
{
    QByteArray output(originalSize, Qt::Uninitialized);
    uLongf length = uLongf(originalSize);
    if (uncompress(reinterpret_cast<Bytef*>(output.data()), &length,
                   reinterpret_cast<const Bytef*>(compressed.constData()), uLong(compressed.size())) != Z_OK)
        return "<failed>";
    output.truncate(qsizetype(length));
    return output;
}

TEST(Compression, RoundTripsInZlibFormat)
{
    const QByteArray text = QByteArray("the same words again and again ").repeated(200);
    for (const int level : {-1, 0, 1, 9}) {
        const QByteArray compressed = compressedDataWithCompressionLevel(text, level);
        ASSERT_GE(compressed.size(), 2);
        EXPECT_EQ(quint8(compressed[0]) & 0x0f, 8) << "zlib header, deflate method";
        EXPECT_EQ(uncompressed(compressed, text.size()), text) << "level " << level;
    }
    // The text is 31 bytes repeated 200 times, 6200 bytes, so the default level must get below
    // 620.
    EXPECT_LT(compressedData(text).size(), text.size() / 10);
    EXPECT_EQ(uncompressed(compressedData(QByteArray()), 0), QByteArray());
}

TEST(Signature, LoadsAWholeSignatureOnly)
{
    const QByteArray signature = rsynctest::signatureOf(QByteArray(5000, 'x'));
    ASSERT_FALSE(signature.isEmpty());

    rs_signature* loaded = nullptr;
    ASSERT_TRUE(loadIntoSignature(signature, &loaded));
    ASSERT_NE(loaded, nullptr);
    const QByteArray handle = dataWithSignatureStructurePointer(loaded);
    EXPECT_EQ(handle.size(), 8);
    EXPECT_EQ(signatureStructurePointer(handle), loaded);
    rs_free_sumset(loaded);

    // The address is a marker that is compared and not dereferenced. It shows that a failed load
    // leaves the caller's pointer as it was, so there is nothing to free.
    rs_signature* untouched = reinterpret_cast<rs_signature*>(0x1);
    EXPECT_FALSE(loadIntoSignature(QByteArray(), &untouched));
    EXPECT_FALSE(loadIntoSignature(signature.left(signature.size() - 3), &untouched));
    EXPECT_FALSE(loadIntoSignature("not a signature at all", &untouched));
    EXPECT_EQ(untouched, reinterpret_cast<rs_signature*>(0x1));
}

} // namespace
