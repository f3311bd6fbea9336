/*
 * Builds a delta through librsync's whole-file calls, which work on FILE streams. The signature is
 * therefore read from memory as a stream, and the delta is written to a growing memory stream.
 * Failures at any step give an empty optional.
 */
#include "devserver/content/RsyncDelta.h"

#include <librsync.h>

#include <cstdio>
#include <cstdlib>
#include <memory>

namespace devserver {

namespace {

struct FileCloser {
    void operator()(FILE* file) const
    {
        if (file)
            std::fclose(file);
    }
};
using File = std::unique_ptr<FILE, FileCloser>;

struct SignatureFree {
    void operator()(rs_signature_t* signature) const { rs_free_sumset(signature); }
};

} // namespace

std::optional<std::string> RsyncDelta::fromSignature(const std::string& signature, const std::string& path)
{
    if (signature.empty())
        return std::nullopt;
    File signatureFile(fmemopen(const_cast<char*>(signature.data()), signature.size(), "rb"));
    File newFile(std::fopen(path.c_str(), "rb"));
    if (!signatureFile || !newFile)
        return std::nullopt;
    rs_signature_t* loaded = nullptr;
    if (rs_loadsig_file(signatureFile.get(), &loaded, nullptr) != RS_DONE) {
        rs_free_sumset(loaded);
        return std::nullopt;
    }
    std::unique_ptr<rs_signature_t, SignatureFree> sums(loaded);
    // The delta search finds matching blocks through this table, so it has to be built after
    // loading and before rs_delta_file.
    if (rs_build_hash_table(sums.get()) != RS_DONE)
        return std::nullopt;
    char* buffer = nullptr;
    std::size_t length = 0;
    rs_result result;
    {
        // The inner scope closes the stream before the buffer is used: `buffer` and `length` are
        // final only after a flush or close.
        File deltaFile(open_memstream(&buffer, &length));
        if (!deltaFile)
            return std::nullopt;
        result = rs_delta_file(sums.get(), newFile.get(), deltaFile.get(), nullptr);
    }
    std::string delta(buffer ? buffer : "", length);
    // The buffer of open_memstream belongs to the caller and is freed before the result is
    // checked, so a failed delta does not leak it.
    std::free(buffer);
    if (result != RS_DONE)
        return std::nullopt;
    return delta;
}

} // namespace devserver
