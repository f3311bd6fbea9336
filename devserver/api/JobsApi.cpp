#include "devserver/api/JobsApi.h"

#include "devserver/content/Gzip.h"
#include "devserver/content/TextSnapshotWriter.h"
#include "devserver/server/ApiError.h"
#include "devserver/server/Reply.h"

#include <QByteArray>

#include <cmath>

namespace devserver {

namespace {

constexpr const char* kBackupSnapshotJob = "snapshot_qbackupd";
constexpr const char* kSyncSnapshotJob = "snapshot_qdisk";
constexpr const char* kFixVersionZeroJob = "fix_version_zero";
// A job's file is kept whole in the records: a list of files, not a backup.
constexpr std::size_t kMaxJobFileBytes = 4 << 20;

// The calling computer: the credentials carry its "uuid".
std::string deviceOf(const ApiCall& call)
{
    return call.params.text("uuid").value_or(std::string());
}

bool isSnapshotJob(const std::string& name)
{
    return name == kBackupSnapshotJob || name == kSyncSnapshotJob;
}

} // namespace

void JobsApi::install(ApiRouter& router)
{
    ServerContext& context = router.context();
    JobRegistry& jobs = context.jobs;
    router.post("/api/2/qss/submit_job", [&context](ApiCall& call) { submit(call, context); },
        ApiRouter::Locking::Own);
    router.post("/api/2/qss/job_status", [&jobs](ApiCall& call) { status(call, jobs); });
}

std::string JobsApi::snapshotResult(FileSpace& space, const RemotePath& folder)
{
    std::vector<SnapshotRecord> records;
    for (const Item& item : space.descendants(folder)) {
        records.push_back(SnapshotRecord {RemotePath::stored(item.path).relativeTo(folder), item.size,
            static_cast<int>(item.type), static_cast<std::int64_t>(std::floor(item.mtime)), item.ctime});
    }
    const std::string gzipped = Gzip::compress(TextSnapshotWriter::write(std::move(records)));
    return QByteArray::fromStdString(gzipped).toBase64().toStdString();
}

Job JobsApi::runSnapshot(FileSpace& space, const RemotePath& folder)
{
    const auto item = space.find(folder);
    if (!item || !item->isDirectory())
        return Job {Job::kFailed, {}};
    return Job {Job::kFinished, snapshotResult(space, folder)};
}

void JobsApi::submit(ApiCall& call, ServerContext& context)
{
    const std::string name = call.params.requireText("job_name");
    if (name == kFixVersionZeroJob) {
        recordFixJob(call, context, name);
        return;
    }
    if (!isSnapshotJob(name))
        throw ApiError::badRequest("Unknown job " + name);
    const RemotePath folder = call.params.has("dirpath") ? call.params.path("dirpath") : RemotePath::root();
    std::lock_guard lock(context.lock);
    context.jobs.submit(call.space.account().id, deviceOf(call), name, runSnapshot(call.space, folder));
    reply::success(call.response);
}

void JobsApi::recordFixJob(ApiCall& call, ServerContext& context, const std::string& name)
{
    const auto file = call.params.text("file");
    if (!file || file->empty())
        throw ApiError::badRequest("The job has no file");
    if (file->size() > kMaxJobFileBytes)
        throw ApiError::badRequest("The job's file is larger than " + std::to_string(kMaxJobFileBytes) + " bytes");
    context.records.record(ServiceRecords::kServerJob, call.space.account().id,
        deviceOf(call), call.params.withoutCredentials());
    std::lock_guard lock(context.lock);
    context.jobs.submit(call.space.account().id, deviceOf(call), name, Job {Job::kFinished, {}});
    reply::success(call.response);
}

void JobsApi::status(ApiCall& call, JobRegistry& jobs)
{
    const std::string name = call.params.requireText("job_name");
    auto job = jobs.take(call.space.account().id, deviceOf(call), name);
    if (!job)
        job = isSnapshotJob(name) ? runSnapshot(call.space, RemotePath::root()) : Job {Job::kFailed, {}};
    QJsonObject body {{"job_status", job->state}};
    if (job->state == Job::kFinished)
        body.insert("job_result", QString::fromStdString(job->result));
    reply::success(call.response, body);
}

} // namespace devserver
