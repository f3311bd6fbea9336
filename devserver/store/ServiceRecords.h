#pragma once

#include "devserver/store/DataStore.h"

#include <QJsonArray>
#include <QJsonObject>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace devserver {

// A task the service hands a device.
struct DeviceTask {
    std::string name;
    std::optional<std::string> args;
};

// What the service keeps beyond the file space: the devices registered per
// account, tasks waiting per device (each handed out once, then dropped), the
// stable share links of items, and the posts it only records (backup status,
// task results, registrations, shared-link mails, report mails) for tests and
// administrators to read back. Each call takes the database lock itself.
class ServiceRecords {
public:
    static constexpr const char* kBackupStatus = "backup_status";
    static constexpr const char* kTaskResult = "task_result";
    static constexpr const char* kRegistration = "registration";
    static constexpr const char* kShareMail = "share_mail";
    static constexpr const char* kReportMail = "report_mail";
    static constexpr const char* kServerJob = "server_job";

    explicit ServiceRecords(DataStore& store) : m_store(store) { }

    void registerDevice(std::int64_t accountId, const std::string& uuid);
    bool isRegistered(std::int64_t accountId, const std::string& uuid);
    void queueTask(std::int64_t accountId, const std::string& uuid, const DeviceTask& task);
    std::vector<DeviceTask> takeTasks(std::int64_t accountId, const std::string& uuid);
    // The link token of an item, made on first request and kept.
    std::string shareToken(std::int64_t accountId, std::int64_t itemId);

    void record(const char* kind, std::optional<std::int64_t> accountId, const std::string& uuid,
        const QJsonObject& body);
    // Records of one kind, oldest first: {"username", "uuid", "body", "created"}.
    QJsonArray list(const std::string& kind);

private:
    DataStore& m_store;
};

} // namespace devserver
