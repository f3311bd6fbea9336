#pragma once

#include "devserver/server/ApiRouter.h"

namespace devserver {

// The calls about the client's device: presence "api/2/user_device_presence"
// (GET or POST; present once the device has registered), registration
// "api/2/qss/register_access_and_update", the backup-status report
// "api/2/backup_status", and remote administration: "api/2/qss/task_list"
// hands out the tasks queued for the device (each once) and
// "api/2/qss/task_result" records what the device reports. A device is its
// "uuid" within the calling account: an account never sees another's devices.
class DeviceApi {
public:
    static void install(ApiRouter& router);

private:
    static void presence(ApiCall& call, ServerContext& context);
    static void registerAccess(ApiCall& call, ServerContext& context);
    static void record(ApiCall& call, ServerContext& context, const char* kind);
    static void taskList(ApiCall& call, ServerContext& context);
};

} // namespace devserver
