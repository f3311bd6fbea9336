#pragma once

#include <QByteArray>
#include <QString>

// Byte-buffer operations: MD5 hex digests, zlib data blocks and serialized
// librsync signatures. Stateless and safe on any thread.

struct rs_signature;  // librsync's rs_signature_t

// MD5 of the bytes as 32 lower-case hex digits.
QString stringWithHexdigest(const QByteArray& data);

// zlib `compress2` at the level (zlib format: header, deflate data, Adler-32;
// not gzip). On a zlib failure the result is what zlib left in the buffer.
QByteArray compressedDataWithCompressionLevel(const QByteArray& data, int level);
// compressedDataWithCompressionLevel at zlib's default level (-1).
QByteArray compressedData(const QByteArray& data);

// Loads a serialized librsync signature and builds its lookup table. On
// success *signature owns the result; the caller frees it with rs_free_sumset.
// An empty or truncated signature gives false and leaves *signature untouched.
bool loadIntoSignature(const QByteArray& data, rs_signature** signature);

// An 8-byte buffer carrying the handle's value (not owning it), and back.
QByteArray dataWithSignatureStructurePointer(rs_signature* signature);
rs_signature* signatureStructurePointer(const QByteArray& data);
