#pragma once

#include <QString>
#include <QVariant>
#include <QVariantMap>

// Collects the entries a pane writes into a service dictionary: a value goes
// in (in its stored form) only when what the form shows now differs from what
// it showed after loading.
class QVSettingsEdits {
public:
    template <typename T>
    void put(const QString& key, const T& now, const T& loaded, const QVariant& stored)
    {
        if (now != loaded)
            m_entries.insert(key, stored);
    }
    template <typename T>
    void put(const QString& key, const T& now, const T& loaded)
    {
        put(key, now, loaded, QVariant::fromValue(now));
    }
    // An edited address goes in normalised, with the HTTPS switch key set;
    // a refused one leaves a sentence in *problem and puts nothing in.
    void putAddress(const QString& key, const QString& now, const QString& loaded, const QString& defaultAddress,
                    const QString& fieldName, QString* problem);

    const QVariantMap& entries() const { return m_entries; }

private:
    QVariantMap m_entries;
};
