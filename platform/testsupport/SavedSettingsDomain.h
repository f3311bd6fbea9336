#pragma once

#include "platform/settings/SettingsDomain.h"

#include <QFile>
#include <QVariantMap>

namespace platform::testing {

// A settings domain as a test found it, put back afterwards: later tests on
// the same bus find the settings as they were, and a service started on an
// existing domain behaves differently from a first start.
class SavedSettingsDomain {
public:
    // The domain must outlive this.
    explicit SavedSettingsDomain(platform::SettingsDomain& domain) : m_domain(domain) {}

    void save()
    {
        m_existed = m_domain.exists();
        m_saved = m_domain.dictionary();
    }

    // The values save() found, or no file when there was none.
    void restore()
    {
        if (m_existed)
            m_domain.update([this](QVariantMap& domain) { domain = m_saved; });
        else
            QFile::remove(m_domain.filePath());
    }

private:
    platform::SettingsDomain& m_domain;
    bool m_existed = false;
    QVariantMap m_saved;
};

} // namespace platform::testing
