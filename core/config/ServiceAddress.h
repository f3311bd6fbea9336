#pragma once

#include <QString>
#include <QStringList>

// The service's address as the settings name it: earlier deployments used
// addresses that no longer answer, and a stored address that begins with one
// of them is read as the current one.
namespace serviceaddress {

// The current service, with its port.
inline const QString kCurrentServiceUrl = QStringLiteral("https://vask-api.veltranic.com:443");
// The current service without a port: the address when the settings name none.
inline const QString kDefaultServiceUrl = QStringLiteral("https://vask-api.veltranic.com");
inline const QStringList kRetiredServiceUrls{QStringLiteral("https://api.quarndrive-vask.com"),
                                             QStringLiteral("https://vask.veltranic.com"),
                                             QStringLiteral("http://vask-api.veltranic.com")};

// The current address in place of one of `retiredUrls`; any other address as it is.
inline QString withoutRetiredUrl(const QString& url, const QStringList& retiredUrls = kRetiredServiceUrls)
{
    for (const QString& retired : retiredUrls) {
        if (url.startsWith(retired))
            return kCurrentServiceUrl;
    }
    return url;
}

} // namespace serviceaddress
