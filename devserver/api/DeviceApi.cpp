#include "devserver/api/DeviceApi.h"

#include "devserver/api/ReplyFields.h"
#include "devserver/server/ApiError.h"
#include "devserver/server/Reply.h"

#include <QJsonArray>

#include <httplib.h>

namespace devserver {

namespace {

constexpr auto kOwnLocking = ApiRouter::Locking::Own;

// What a registration says about the device; the credentials stay out.
constexpr const char* kRegistrationKeys[] = {"osx_version", "computer_name", "vask_api_url", "qbackupd_api_url",
    "qsync_api_url", "qv_build_version"};

std::string requireDevice(const ApiCall& call)
{
    const std::string device = call.params.text("uuid").value_or(std::string());
    if (device.empty())
        throw ApiError::badRequest("No device uuid");
    return device;
}

} // namespace

void DeviceApi::install(ApiRouter& router)
{
    ServerContext& context = router.context();
    auto presenceCall = [&context](ApiCall& call) { presence(call, context); };
    router.get("/api/2/user_device_presence", presenceCall, kOwnLocking);
    router.post("/api/2/user_device_presence", presenceCall, kOwnLocking);
    router.post("/api/2/qss/register_access_and_update", [&context](ApiCall& call) { registerAccess(call, context); },
        kOwnLocking);
    router.post("/api/2/backup_status",
        [&context](ApiCall& call) { record(call, context, ServiceRecords::kBackupStatus); }, kOwnLocking);
    router.post("/api/2/qss/task_list", [&context](ApiCall& call) { taskList(call, context); }, kOwnLocking);
    router.post("/api/2/qss/task_result",
        [&context](ApiCall& call) { record(call, context, ServiceRecords::kTaskResult); }, kOwnLocking);
}

void DeviceApi::presence(ApiCall& call, ServerContext& context)
{
    const std::string device = call.params.text("uuid").value_or(std::string());
    const bool present = !device.empty() && context.records.isRegistered(call.space.account().id, device);
    reply::success(call.response, QJsonObject {{"present", present}});
}

void DeviceApi::registerAccess(ApiCall& call, ServerContext& context)
{
    const std::string device = requireDevice(call);
    QJsonObject details;
    for (const char* key : kRegistrationKeys) {
        if (auto value = call.params.text(key))
            details.insert(key, fields::text(*value));
    }
    context.records.registerDevice(call.space.account().id, device);
    context.records.record(ServiceRecords::kRegistration, call.space.account().id, device, details);
    reply::success(call.response);
}

void DeviceApi::record(ApiCall& call, ServerContext& context, const char* kind)
{
    context.records.record(kind, call.space.account().id, call.params.text("uuid").value_or(std::string()),
        call.params.withoutCredentials());
    reply::success(call.response);
}

void DeviceApi::taskList(ApiCall& call, ServerContext& context)
{
    QJsonArray tasks;
    for (const DeviceTask& task : context.records.takeTasks(call.space.account().id, requireDevice(call))) {
        QJsonObject entry {{"task_name", fields::text(task.name)}};
        if (task.args)
            entry.insert("task_args", fields::text(*task.args));
        tasks.append(entry);
    }
    reply::success(call.response, QJsonObject {{"tasks", tasks}});
}

} // namespace devserver
