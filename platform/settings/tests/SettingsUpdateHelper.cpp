// A second process for the settings tests: changes one domain many times,
// each change a read-modify-write as the programs make them.
//
//   platform_settings_helper <domain> <name> <count>
//
// Each round increments the top-level "counter" and adds the key
// "<name>-<round>" to the sub-dictionary "QBackupD". Exits non-zero when a
// change fails.
#include "platform/settings/SettingsDomain.h"

#include <QString>
#include <QVariantMap>

#include <cstdio>

int main(int argc, char** argv)
{
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s <domain> <name> <count>\n", argv[0]);
        return 2;
    }
    platform::SettingsDomain domain(QString::fromLocal8Bit(argv[1]));
    const QString name = QString::fromLocal8Bit(argv[2]);
    const int count = QByteArray(argv[3]).toInt();
    for (int round = 0; round < count; ++round) {
        const bool ok = domain.update([&](QVariantMap& settings) {
            settings.insert(QStringLiteral("counter"), settings.value(QStringLiteral("counter")).toLongLong() + 1);
            QVariantMap sub = settings.value(QStringLiteral("QBackupD")).toMap();
            sub.insert(QStringLiteral("%1-%2").arg(name).arg(round), round);
            settings.insert(QStringLiteral("QBackupD"), sub);
        });
        if (!ok)
            return 1;
    }
    return 0;
}
