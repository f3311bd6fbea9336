// librsync patches of local files with deltas received from the server.
#include "core/util/FileUtilities.h"

#include "core/util/DataAdditions.h"
#include "platform/log/Log.h"

#include <QSaveFile>

#include <librsync.h>

#include <cstdio>
#include <memory>
#include <vector>

namespace {

constexpr size_t kPatchOutputBufferSize = 0x80000;

struct FileCloser {
    void operator()(FILE* file) const { std::fclose(file); }
};
using File = std::unique_ptr<FILE, FileCloser>;

File openFile(const QString& path, const char* mode)
{
    return File(std::fopen(QFile::encodeName(path).constData(), mode));
}

void setError(platform::Error* error, QVRdiffErrorCode code)
{
    if (error)
        *error = platform::Error(QVRdiffErrorDomain, code);
}

// librsync asks for basis bytes at an offset (the delta's COPY commands).
rs_result readBasis(void* opaque, rs_long_t position, size_t* length, void** buffer)
{
    FILE* basis = static_cast<FILE*>(opaque);
    if (fseeko(basis, off_t(position), SEEK_SET) != 0)
        return RS_IO_ERROR;
    const size_t read = std::fread(*buffer, 1, *length, basis);
    if (read == 0)
        return std::ferror(basis) ? RS_IO_ERROR : RS_INPUT_ENDED;
    *length = read;
    return RS_DONE;
}

// Runs the patch job over the whole delta, writing its output as it comes.
rs_result runPatchJob(rs_job_t* job, const QByteArray& delta, QIODevice& output)
{
    std::vector<char> buffer(kPatchOutputBufferSize);
    rs_buffers_t buffers {};
    buffers.next_in = const_cast<char*>(delta.constData());
    buffers.avail_in = size_t(delta.size());
    buffers.eof_in = 1;
    rs_result result = RS_INPUT_ENDED;
    bool produced = false;
    // Steps go on while the job is blocked and either delta is left or the
    // last step filled the buffer: a long copy at the end of a delta needs
    // several steps after the last delta byte was taken.
    while (buffers.avail_in > 0 || (result == RS_BLOCKED && produced)) {
        buffers.next_out = buffer.data();
        buffers.avail_out = buffer.size();
        result = rs_job_iter(job, &buffers);
        const size_t length = buffer.size() - buffers.avail_out;
        produced = length > 0;
        if (length > 0 && output.write(buffer.data(), qint64(length)) != qint64(length))
            return RS_IO_ERROR;
        if (result != RS_BLOCKED)
            break;
    }
    return result;
}

} // namespace

bool computeDeltaForFileAtPath(const QString& path, const QByteArray& signatureData, const DeltaBlock& block,
                               platform::Error* error)
{
    rs_signature* signature = nullptr;
    if (!loadIntoSignature(signatureData, &signature)) {
        setError(error, kQVRdiffCannotLoadSignature);
        return false;
    }
    rs_free_sumset(signature);
    if (!openFile(path, "rb")) {
        setError(error, kQVRdiffCannotOpenFile);
        return false;
    }
    // Uploads are sent whole; no delta is computed here.
    return false;
}

bool patchFileAtPath(const QString& basisPath, const QByteArray& deltaData, const QString& outputPath,
                     platform::Error* error)
{
    if (!QFile::exists(basisPath)) {
        setError(error, kQVRdiffBasisMissing);
        return false;
    }
    const File basis = openFile(basisPath, "rb");
    // Written beside the output and renamed over it only once complete: a
    // failed patch leaves nothing a caller could take for the new version.
    QSaveFile output(outputPath);
    if (!basis || !output.open(QIODevice::WriteOnly)) {
        setError(error, kQVRdiffCannotStartPatch);
        return false;
    }
    rs_job_t* job = rs_patch_begin(readBasis, basis.get());
    if (!job) {
        setError(error, kQVRdiffCannotStartPatch);
        return false;
    }
    const rs_result result = runPatchJob(job, deltaData, output);
    rs_job_free(job);
    if (result != RS_DONE || !output.commit()) {
        QV_LOG("patching %s failed: %s", qUtf8Printable(basisPath), rs_strerror(result));
        setError(error, kQVRdiffPatchIncomplete);
        return false;
    }
    return true;
}
