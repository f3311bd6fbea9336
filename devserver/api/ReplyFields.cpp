/*
 * Turns stored values into the JSON pieces that replies are built from, reading byte strings as
 * UTF-8 and giving times in UTC.
 */
#include "devserver/api/ReplyFields.h"

#include <QDateTime>

namespace devserver::fields {

QJsonObject version(const FileSpace& space, const Item& item, const Version& version)
{
    const QString timestamp = QDateTime::fromSecsSinceEpoch(version.created, Qt::UTC).toString(Qt::ISODate);
    return QJsonObject {
        {"version_timestamp", timestamp},
        {"version_path", text(space.versionPath(item, version))},
        {"version_size", static_cast<qint64>(version.size)},
    };
}

QString text(const std::string& bytes)
{
    return QString::fromStdString(bytes);
}

// Where both objects have a key, the value of `from` wins, because insert replaces what is there.
void merge(QJsonObject& into, const QJsonObject& from)
{
    for (auto it = from.begin(); it != from.end(); ++it)
        into.insert(it.key(), it.value());
}

} // namespace devserver::fields
