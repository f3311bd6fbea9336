#pragma once

#include <QString>
#include <QVariantMap>

// An entry of the server's change list, as the tests of its readers write them.
inline QVariantMap changeEntry(const char* type, const char* path, const char* additional = nullptr)
{
    QVariantMap change{{"type", QString::fromUtf8(type)}, {"path", QString::fromUtf8(path)}};
    if (additional)
        change.insert("additional_path", QString::fromUtf8(additional));
    return change;
}
