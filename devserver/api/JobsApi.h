#pragma once

#include "devserver/server/ApiRouter.h"

namespace devserver {

// Server jobs: "submit_job" and "job_status", with the snapshot jobs
// "snapshot_qbackupd" and "snapshot_qdisk", whose result is the Base64 text of
// the gzipped text snapshot of the tree at "dirpath". A snapshot job runs at
// once. The backup form of the client only ever polls, so a state request for
// a snapshot job that nobody submitted runs one over "/" on the spot. The
// remote-administration job "fix_version_zero" comes as JSON with its list of
// paths as a property-list "file"; it is recorded and reported finished.
class JobsApi {
public:
    static void install(ApiRouter& router);
    // The Base64 text of the gzipped text snapshot of the tree at `folder`.
    static std::string snapshotResult(FileSpace& space, const RemotePath& folder);

private:
    static void submit(ApiCall& call, ServerContext& context);
    static void recordFixJob(ApiCall& call, ServerContext& context, const std::string& name);
    static void status(ApiCall& call, JobRegistry& jobs);
    static Job runSnapshot(FileSpace& space, const RemotePath& folder);
};

} // namespace devserver
