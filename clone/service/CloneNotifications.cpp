#include "clone/service/CloneNotifications.h"

#include "interfaces/CloneServiceContract.h"

namespace qvclone::service {

namespace {

std::optional<QVariant> text(const std::optional<QString>& value)
{
    if (!value)
        return std::nullopt;
    return QVariant(*value);
}

std::optional<QVariant> text(const QString& value)
{
    if (value.isNull())
        return std::nullopt;
    return QVariant(value);
}

} // namespace

QVariantMap CloneNotifications::ordered(const std::vector<Entry>& entries)
{
    QVariantMap map;
    for (const auto& [key, value] : entries) {
        if (!value)
            break;
        map.insert(key, *value);
    }
    return map;
}

QVariantMap CloneNotifications::started(const CloneRunFacts& facts)
{
    return ordered({{kCloneKeySourceDisk, text(facts.sourceOption)}, {kCloneKeyTargetDisk, text(facts.targetOption)},
        {kCloneKeyIncremental, QVariant(facts.incremental)}, {kCloneKeySourceName, text(facts.sourceName)},
        {kCloneKeyTargetName, text(facts.targetName)}, {kCloneKeyTaskName, text(facts.taskName)}});
}

// The stopped and failed signals carry the volumes' UUIDs under the name keys.
QVariantMap CloneNotifications::stopped(const CloneRunFacts& facts)
{
    return ordered({{kCloneKeyIncremental, QVariant(facts.incremental)}, {kCloneKeySourceName, text(facts.sourceUuid)},
        {kCloneKeyTargetName, text(facts.targetUuid)}, {kCloneKeyTaskName, text(facts.taskName)}});
}

QVariantMap CloneNotifications::failed(const CloneRunFacts& facts, const QString& error)
{
    return ordered({{kCloneKeyIncremental, QVariant(facts.incremental)}, {kCloneKeyError, text(error)},
        {kCloneKeySourceName, text(facts.sourceUuid)}, {kCloneKeyTargetName, text(facts.targetUuid)},
        {kCloneKeyTaskName, text(facts.taskName)}});
}

QVariantMap CloneNotifications::progress(const CloneRunFacts& facts, unsigned percent, unsigned state)
{
    return ordered({{kCloneInfoProgress, QVariant(percent)}, {kCloneKeyIncremental, QVariant(facts.incremental)},
        {kCloneKeySourceName, text(facts.sourceName)}, {kCloneKeyTargetName, text(facts.targetName)},
        {kCloneKeyState, QVariant(state)}, {kCloneKeyTaskName, text(facts.taskName)}});
}

QVariantMap CloneNotifications::completed(const CloneRunFacts& facts)
{
    return ordered({{kCloneKeyIncremental, QVariant(facts.incremental)}, {kCloneKeySourceUuid, text(facts.sourceUuid)},
        {kCloneKeyTargetUuid, text(facts.targetUuid)}, {kCloneKeyTaskName, text(facts.taskName)}});
}

QVariantMap CloneNotifications::currentCloneInfo(unsigned percent, const std::optional<QString>& sourceName,
    const QString& taskName)
{
    return ordered({{kCloneInfoProgress, QVariant(percent)}, {kCloneInfoDriveSource, text(sourceName)},
        {kCloneInfoTaskName, text(taskName)}});
}

} // namespace qvclone::service
