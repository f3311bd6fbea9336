#pragma once

#include <QString>
#include <QVariant>
#include <QVariantMap>

#include <optional>
#include <utility>
#include <vector>

namespace qvclone::service {

// What the signals of one run tell. A volume that was not found has no name
// and no UUID here.
struct CloneRunFacts {
    QString sourceOption; // the "sourceuuid" of the request
    QString targetOption;
    bool incremental = false;
    std::optional<QString> sourceName;
    std::optional<QString> targetName;
    std::optional<QString> sourceUuid;
    std::optional<QString> targetUuid;
    QString taskName; // null when the request named no task
};

// Builds the maps of the clone service's signals and of currentCloneInfo.
// Each is made from an ordered list of keys that ends at the first missing
// value, so a missing volume drops its key and every key after it: clients
// read a stopped signal without "sourceName" as a missing source volume.
class CloneNotifications {
public:
    using Entry = std::pair<QString, std::optional<QVariant>>;

    static QVariantMap ordered(const std::vector<Entry>& entries);

    static QVariantMap started(const CloneRunFacts& facts);
    static QVariantMap stopped(const CloneRunFacts& facts);
    static QVariantMap failed(const CloneRunFacts& facts, const QString& error);
    static QVariantMap progress(const CloneRunFacts& facts, unsigned percent, unsigned state);
    static QVariantMap completed(const CloneRunFacts& facts);
    static QVariantMap currentCloneInfo(unsigned percent, const std::optional<QString>& sourceName,
        const QString& taskName);
};

} // namespace qvclone::service
