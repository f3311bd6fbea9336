// Digests: the SHA-1 of a file's contents, and the metadata digests of snapshot nodes that let
// the hash comparison skip identical subtrees.
#include "core/snapshot/scan_utils.h"

#include <mbedtls/sha1.h>

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cstdio>

namespace {

constexpr size_t kFileReadBufferSize = 256 * 1024;
// Two characters for each byte, so 40 for SHA-1. The closing zero is not counted.
constexpr size_t kHexDigestLength = 2 * kDSNodeHashLength;

// One SHA-1 computation over pieces of data.
class Sha1 {
public:
    // The context must be initialised and started before the first add.
    Sha1()
    {
        mbedtls_sha1_init(&m_context);
        mbedtls_sha1_starts_ret(&m_context);
    }
    ~Sha1() { mbedtls_sha1_free(&m_context); }
    Sha1(const Sha1&) = delete;
    Sha1& operator=(const Sha1&) = delete;

    void add(const void* data, size_t length)
    {
        mbedtls_sha1_update_ret(&m_context, static_cast<const unsigned char*>(data), length);
    }
    void add(std::string_view text) { add(text.data(), text.size()); }
    // Feeds the lowest byte first whatever the machine's byte order, so equal trees give equal
    // digests on different hosts: 0x0102 goes in as 02 01 and six zero bytes.
    void addLittleEndian(uint64_t value)
    {
        unsigned char bytes[8];
        for (unsigned char& byte : bytes) {
            byte = static_cast<unsigned char>(value & 0xff);
            value >>= 8;
        }
        add(bytes, sizeof bytes);
    }
    void finish(uint8_t* digest) { mbedtls_sha1_finish_ret(&m_context, digest); }

private:
    mbedtls_sha1_context m_context;
};

// Avoids a double slash below the root: "/" and "a" give "/a", while "/a" and "b" give "/a/b".
void appendName(std::string& path, std::string_view name)
{
    if (path.empty() || path.back() != '/')
        path += '/';
    path.append(name);
}

// `path` is the node's full path from its root; restored on return.
const uint8_t* computeHashes(DSNode* node, std::string& path)
{
    uint8_t digest[kDSNodeHashLength];
    Sha1 sha1;
    if (node->type == DSNodeTypeDirectory) {
        // The digest depends on the order in which children are added, so they are sorted first;
        // otherwise the same content listed differently would look changed. This reorders the
        // node's own child list.
        node->sortChildrenForDigest();
        const size_t length = path.size();
        for (DSNode* child : node->children()) {
            appendName(path, child->name());
            sha1.add(computeHashes(child, path), kDSNodeHashLength);
            // Cuts the child's name off again, so that the next sibling starts from this folder's
            // path.
            path.resize(length);
        }
        // The count and the path keep empty folders apart: without the path, all of them would
        // share one digest. They also give a moved or renamed folder a new digest.
        sha1.addLittleEndian(node->children().size());
        sha1.add(path);
    } else {
        // Files, links and any other kind: the digest of the item's own metadata.
        sha1.addLittleEndian(static_cast<uint64_t>(node->mtime));
        sha1.addLittleEndian(static_cast<uint64_t>(node->size));
        // The name goes in without its path, so a file that moves with its time and size unchanged
        // keeps its digest.
        sha1.add(node->name());
    }
    sha1.finish(digest);
    node->setHash(digest);
    // Returns the node's digest, since the local buffer ends with this call.
    return node->hash();
}

// A missing digest equals nothing, not even another missing one.
bool sameDigest(const uint8_t* a, const uint8_t* b)
{
    return a && b && std::equal(a, a + kDSNodeHashLength, b);
}

} // namespace

// Returns 40 after filling output with 40 hex characters and a closing zero. On an I/O error
// output is left as it was.
int SHA1ForFileAtPath(const std::string& path, char output[41])
{
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return kSHA1FileIOError;
    Sha1 sha1;
    std::vector<unsigned char> buffer(kFileReadBufferSize);
    ssize_t read = 0;
    // Short reads are fine because each piece is added with its real length. Zero ends the loop at
    // the end of the file, and a negative result is tested after the descriptor is closed.
    while ((read = ::read(fd, buffer.data(), buffer.size())) > 0)
        sha1.add(buffer.data(), static_cast<size_t>(read));
    close(fd);
    if (read < 0)
        return kSHA1FileIOError;
    uint8_t digest[kDSNodeHashLength];
    sha1.finish(digest);
    // Each call writes two digits and a zero that the next call overwrites; byte 10 becomes "0a".
    for (size_t i = 0; i < kDSNodeHashLength; ++i)
        std::snprintf(output + 2 * i, 3, "%02x", digest[i]);
    return static_cast<int>(kHexDigestLength);
}

// Computes the whole subtree anew, even where digests exist. It starts from the node's full path
// because folder digests contain it. The node must not be null.
const uint8_t* DSNodeComputeHashes(DSNode* node)
{
    std::string path = DSNodeCreateStringWithFullPath(node);
    return computeHashes(node, path);
}

// Searches depth first and returns the first match below the node; the node itself is not
// compared.
DSNode* DSNodeFindNodeWithHash(DSNode* node, const uint8_t* hash, int recursive)
{
    if (!node)
        return nullptr;
    for (DSNode* child : node->children()) {
        // Computing a child's digest also sets those of everything below it, so deeper levels of
        // the search can reuse them.
        const uint8_t* digest = child->hash() ? child->hash() : DSNodeComputeHashes(child);
        if (sameDigest(digest, hash))
            return child;
        if (recursive == 1 && child->type == DSNodeTypeDirectory) {
            if (DSNode* found = DSNodeFindNodeWithHash(child, hash, recursive))
                return found;
        }
    }
    return nullptr;
}

// Takes void* like freeComponent, the form DSListSetFreeCallback accepts.
void _dsNode_free(void* node)
{
    DSNodeDestroy(static_cast<DSNode*>(node));
}
