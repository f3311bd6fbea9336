/*
 * Runs librsync jobs from one memory buffer to another to produce signatures and deltas. Both
 * functions begin a job and hand it to runJob, which drives it to its end and frees it; an empty
 * result means failure.
 */
#include "RsyncTestSupport.h"

#include "core/util/DataAdditions.h"

#include <librsync.h>

#include <vector>

namespace rsynctest {

namespace {

constexpr size_t kBlockLength = 512;
constexpr size_t kStrongLength = 16;

QByteArray runJob(rs_job_t* job, const QByteArray& input)
{
    QByteArray output;
    std::vector<char> buffer(64 * 1024);
    rs_buffers_t buffers {};
    buffers.next_in = const_cast<char*>(input.constData());
    buffers.avail_in = size_t(input.size());
    // All input is present from the start. Without this mark the job would keep waiting for more
    // and the loop would not end.
    buffers.eof_in = 1;
    rs_result result;
    do {
        buffers.next_out = buffer.data();
        buffers.avail_out = buffer.size();
        result = rs_job_iter(job, &buffers);
        output.append(buffer.data(), qsizetype(buffer.size() - buffers.avail_out));
    } while (result == RS_BLOCKED);
    rs_job_free(job);
    return result == RS_DONE ? output : QByteArray();
}

} // namespace

QByteArray signatureOf(const QByteArray& basis)
{
    return runJob(rs_sig_begin(kBlockLength, kStrongLength, RS_BLAKE2_SIG_MAGIC), basis);
}

QByteArray deltaBetween(const QByteArray& signature, const QByteArray& target)
{
    rs_signature* loaded = nullptr;
    if (!loadIntoSignature(signature, &loaded))
        return {};
    const QByteArray delta = runJob(rs_delta_begin(loaded), target);
    // The delta job reads the loaded signature while it runs, so it is freed afterwards.
    rs_free_sumset(loaded);
    return delta;
}

} // namespace rsynctest
