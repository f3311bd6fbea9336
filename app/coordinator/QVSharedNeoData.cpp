/*
 * Holds the process's shared account data, options, service address and two lazily computed
 * strings behind one mutex. Getters copy under the lock, setters replace the whole value, and the
 * update functions run the caller's change on the live map with the lock held. Because the mutex
 * isn't recursive, nothing that runs under it may call back into a locking member of the same
 * object.
 */
#include "app/coordinator/QVSharedNeoData.h"

#include "app/coordinator/BuildInfo.h"

#include "platform/paths/Paths.h"

#include <QDir>
#include <QFile>

#include "platform/log/Log.h"

namespace {
constexpr QFile::Permissions kPrivateFolder = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner;
}

QVSharedNeoData& QVSharedNeoData::sharedInstance()
{
    static QVSharedNeoData instance;
    return instance;
}

QVSharedNeoData::QVSharedNeoData() = default;

QVariantMap QVSharedNeoData::accountInfo() const
{
    QMutexLocker lock(&m_mutex);
    return m_accountInfo;
}

void QVSharedNeoData::setAccountInfo(const QVariantMap& accountInfo)
{
    QMutexLocker lock(&m_mutex);
    m_accountInfo = accountInfo;
}

void QVSharedNeoData::updateAccountInfo(const Change& change)
{
    QMutexLocker lock(&m_mutex);
    change(m_accountInfo);
}

QUrl QVSharedNeoData::InfoApiUrl() const
{
    QMutexLocker lock(&m_mutex);
    return m_infoApiUrl;
}

void QVSharedNeoData::setInfoApiUrl(const QUrl& url)
{
    QMutexLocker lock(&m_mutex);
    m_infoApiUrl = url;
}

QVariantMap QVSharedNeoData::optionsDictionary() const
{
    QMutexLocker lock(&m_mutex);
    return m_optionsDictionary;
}

void QVSharedNeoData::updateOptionsDictionary(const Change& change)
{
    QMutexLocker lock(&m_mutex);
    change(m_optionsDictionary);
}

QString QVSharedNeoData::vaskVersion()
{
    QMutexLocker lock(&m_mutex);
    if (m_vaskVersion.isEmpty())
        m_vaskVersion = QStringLiteral("QuarnDrive %1 %2").arg(buildinfo::shortVersion(), buildinfo::bundleVersion());
    return m_vaskVersion;
}

QString QVSharedNeoData::applicationSupportPath()
{
    QMutexLocker lock(&m_mutex);
    if (!m_applicationSupportPath.isEmpty())
        return m_applicationSupportPath;
    const QString path = QDir(platform::paths::applicationSupport()).filePath(kSupportFolderName);
    // Permissions are set apart from creation, so a folder that already existed is narrowed to its
    // owner too.
    if (!platform::paths::ensureFolder(path) || !QFile::setPermissions(path, kPrivateFolder))
        platform::log::writePlain(QStringLiteral("can't create with  ") + path);
    // Kept even after a failure, so creation is tried once per instance.
    m_applicationSupportPath = path;
    return path;
}
