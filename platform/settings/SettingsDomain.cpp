/*
 * Reads and changes one property-list file that several processes share. Every read goes through
 * load(), which opens the file, compares its stamp with the cached one and parses only a new
 * version. Every change goes through update(), which takes the file lock, loads, applies the
 * caller's function and replaces the file. The file lock orders writers, while m_mutex guards just
 * the cache and the last announced stamp and is held briefly. That stamp lets the watcher tell
 * outside changes from those already announced.
 */
#include "platform/settings/SettingsDomain.h"

#include "platform/log/Log.h"
#include "platform/paths/Paths.h"
#include "platform/settings/FileLock.h"
#include "platform/values/FileIO.h"
#include "platform/values/PropertyList.h"
#include "platform/values/TypedValues.h"

#include <QFile>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QMutexLocker>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace platform {

namespace {

constexpr char kFileSuffix[] = ".plist";
constexpr char kLockSuffix[] = ".lock";
constexpr char kDamagedSuffix[] = ".corrupt";
// Damaged copies are kept, never overwritten; past this many something else
// is wrong and changes stop rather than pile up files.
constexpr int kMaxDamagedCopies = 100;

// The name becomes part of a path: a slash could lead out of the preferences folder, a leading dot
// covers "." and ".." as well as hidden files, and a null character would end the path early in
// the C calls.
bool isPlainFileName(const QString& name)
{
    return !name.isEmpty() && !name.startsWith(QLatin1Char('.')) && !name.contains(QLatin1Char('/'))
        && !name.contains(QChar(u'\0'));
}

bool pathExists(const QString& path)
{
    struct stat info {};
    // lstat() looks at the name itself, so a symbolic link with a missing target still counts as
    // taken.
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0;
}

QString strerrorText(int errorNumber)
{
    return QString::fromLocal8Bit(std::strerror(errorNumber));
}

void setError(Error* error, const Error& value)
{
    if (error)
        *error = value;
}

} // namespace

SettingsDomain::SettingsDomain(const QString& name, QObject* parent)
    : QObject(parent), m_name(name), m_valid(isPlainFileName(name))
{
    if (m_valid)
        m_filePath = paths::preferences() + QLatin1Char('/') + fileNameOf(name);
}

QString SettingsDomain::fileNameOf(const QString& name)
{
    return name + QLatin1String(kFileSuffix);
}

SettingsDomain::~SettingsDomain() = default;

SettingsDomain::Stamp SettingsDomain::stampOfPath() const
{
    // Links are followed because open() in load() follows them too; both stamps must describe the
    // same file to be comparable.
    return m_valid ? Stamp::ofPath(m_filePath, Stamp::Links::Follow) : Stamp{};
}

SettingsDomain::Snapshot SettingsDomain::load() const
{
    Snapshot snapshot;
    if (!m_valid)
        return snapshot;
    // Stamp and bytes come from one open file, so they always belong together.
    const int descriptor = ::open(QFile::encodeName(m_filePath).constData(), O_RDONLY | O_CLOEXEC);
    struct stat info {};
    if (descriptor < 0 || ::fstat(descriptor, &info) != 0) {
        // Saved at once, since close() may overwrite errno.
        const int openErrno = errno;
        if (descriptor >= 0)
            ::close(descriptor);
        // A file that does not exist is a normal state: the snapshot stays Missing, with no error.
        // Any other failure, such as EACCES, makes it Unreadable, which stops updateLocked() from
        // writing.
        if (openErrno != ENOENT) {
            snapshot.state = State::Unreadable;
            snapshot.error = Error(kErrorDomain, kErrorUnreadable,
                                   QStringLiteral("cannot read %1: %2").arg(m_filePath, strerrorText(openErrno)));
        }
        return snapshot;
    }
    snapshot.stamp = Stamp::of(info);
    {
        QMutexLocker locker(&m_mutex);
        if (m_cache.stamp == snapshot.stamp) {
            ::close(descriptor);
            return m_cache;
        }
    }
    Error error;
    if (!readToEndAndClose(descriptor, m_filePath, &snapshot.bytes, &error)) {
        // Not cached, so the next call tries to read the file again.
        snapshot.state = State::Unreadable;
        snapshot.error = Error(kErrorDomain, kErrorUnreadable, error.message);
        return snapshot;
    }
    parse(&snapshot);
    // The mutex is not held while reading and parsing. Two threads may then parse the same
    // version, which costs time but no correctness, because each snapshot carries the stamp of its
    // own bytes.
    QMutexLocker locker(&m_mutex);
    m_cache = snapshot;
    return snapshot;
}

void SettingsDomain::parse(Snapshot* snapshot) const
{
    Error error;
    const QVariant root = PropertyList::fromData(snapshot->bytes, &error);
    // A well-formed list whose root is, say, an array or a string is treated as damaged too, as it
    // has no keys to offer.
    if (!error && root.typeId() != QMetaType::QVariantMap)
        error = Error(PropertyList::kErrorDomain, PropertyList::kErrorMalformed, QStringLiteral("holds no dictionary"));
    if (error) {
        // Logged once per version of the file: the parse is cached by stamp.
        QV_LOG("Settings file %s is damaged (%s); it reads as empty until the next change moves it aside",
               qPrintable(m_filePath), qPrintable(error.message));
        // The dictionary is left empty here, which is what makes readers see an absent domain and
        // the next change start from nothing.
        snapshot->state = State::Damaged;
        snapshot->error = error;
        return;
    }
    snapshot->state = State::Valid;
    snapshot->dictionary = root.toMap();
}

bool SettingsDomain::exists() const
{
    return load().state == State::Valid;
}

QVariantMap SettingsDomain::dictionary() const
{
    return load().dictionary;
}

QVariant SettingsDomain::value(const QString& key) const
{
    // Loads anew on each call, so two calls may see different versions of the file; take
    // dictionary() once when several keys must belong together.
    return dictionary().value(key);
}

QVariantMap SettingsDomain::subDictionary(const QString& key) const
{
    return values::mapValue(dictionary(), key);
}

bool SettingsDomain::setValue(const QString& key, const QVariant& value, Error* error)
{
    if (!value.isValid())
        return removeValue(key, error);
    return update([&](QVariantMap& domain) { domain.insert(key, value); }, error);
}

bool SettingsDomain::removeValue(const QString& key, Error* error)
{
    return update([&](QVariantMap& domain) { domain.remove(key); }, error);
}

bool SettingsDomain::updateSubDictionary(const QString& key, const Change& change, Error* error)
{
    return update(
        [&](QVariantMap& domain) {
            // A copy, so the edits reach the domain only through the insert below, which also
            // stores a dictionary that ends up empty.
            QVariantMap sub = values::mapValue(domain, key);
            change(sub);
            domain.insert(key, sub);
        },
        error);
}

// Success and writing are separate results: a change that leaves the file's bytes as they were
// returns true but emits nothing.
bool SettingsDomain::update(const Change& change, Error* error)
{
    Error failure;
    bool written = false;
    bool ok = false;
    if (!m_valid) {
        failure = Error(kErrorDomain, kErrorInvalidName,
                        QStringLiteral("no settings domain can be named \"%1\"").arg(m_name));
    } else if (!paths::ensureFolder(QFileInfo(m_filePath).path())) {
        failure = Error(kFileErrorDomain, kFileErrorCreate,
                        QStringLiteral("cannot create the folder of %1").arg(m_filePath));
    } else {
        ok = updateLocked(change, &written, &failure);
    }
    if (!ok) {
        QV_LOG("Cannot change settings %s: %s", qPrintable(m_name), qPrintable(failure.description()));
        setError(error, failure);
        return false;
    }
    // Outside the lock, so that receivers may change settings themselves.
    if (written)
        emit changed();
    return true;
}

bool SettingsDomain::updateLocked(const Change& change, bool* written, Error* error)
{
    // The lock is on a sibling file because each write puts a new file under the settings name; a
    // lock on the old one would not exclude a process that opens the new one.
    const FileLock lock(m_filePath + QLatin1String(kLockSuffix));
    if (!lock.isLocked()) {
        *error = lock.error();
        return false;
    }
    // Re-read inside the lock: another process may have written since our last read.
    const Snapshot snapshot = load();
    if (snapshot.state == State::Unreadable) {
        *error = snapshot.error;
        return false;
    }
    // If the damaged file cannot be moved, the change ends here, before the write that would
    // replace its content.
    if (snapshot.state == State::Damaged && !moveAside(error))
        return false;

    QVariantMap domain = snapshot.dictionary;
    // Runs with the file lock held, so it must not update this same domain: that would open the
    // lock file a second time and wait for itself.
    change(domain);
    const QByteArray bytes = PropertyList::toData(domain, PropertyList::Format::Xml, error);
    if (bytes.isEmpty())
        return false;
    // Compares bytes, not values, so a valid file in another format or layout is rewritten as XML
    // even if nothing in it changed. A Missing domain skips this test and is always written.
    if (snapshot.state == State::Valid && bytes == snapshot.bytes)
        return true;
    if (!writeFileAtomically(m_filePath, bytes, kFileMode, error))
        return false;
    *written = true;
    // Taken before the file lock is released, so it is the stamp of our own write and not of the
    // next holder's. checkForOutsideChange() then finds it already announced.
    const Stamp stamp = stampOfPath();
    QMutexLocker locker(&m_mutex);
    m_lastAnnounced = stamp;
    return true;
}

bool SettingsDomain::moveAside(Error* error)
{
    // Tries .corrupt, then .corrupt.1 up to .corrupt.99, and takes the first free name.
    for (int copy = 0; copy < kMaxDamagedCopies; ++copy) {
        QString target = m_filePath + QLatin1String(kDamagedSuffix);
        if (copy > 0)
            target += QLatin1Char('.') + QString::number(copy);
        // Only holders of the lock create these names, so the check holds.
        if (pathExists(target))
            continue;
        // rename() silently replaces an existing target, which is why the name is checked first.
        if (::rename(QFile::encodeName(m_filePath).constData(), QFile::encodeName(target).constData()) != 0) {
            *error = Error(kErrorDomain, kErrorCannotMoveAside,
                           QStringLiteral("cannot move %1 aside: %2").arg(m_filePath, strerrorText(errno)));
            return false;
        }
        QV_LOG("Moved the damaged settings file %s aside to %s", qPrintable(m_filePath), qPrintable(target));
        return true;
    }
    *error = Error(kErrorDomain, kErrorCannotMoveAside,
                   QStringLiteral("%1 damaged copies of %2 exist already").arg(kMaxDamagedCopies).arg(m_filePath));
    return false;
}

void SettingsDomain::startWatching()
{
    if (m_watcher || !m_valid)
        return;
    const QString folder = QFileInfo(m_filePath).path();
    // A folder that does not exist cannot be watched, so it is created before addPath().
    paths::ensureFolder(folder);
    m_watcher = new QFileSystemWatcher(this);
    // The folder sees the file replaced; the file itself sees edits in place.
    m_watcher->addPath(folder);
    watchFile();
    connect(m_watcher, &QFileSystemWatcher::directoryChanged, this, &SettingsDomain::checkForOutsideChange);
    connect(m_watcher, &QFileSystemWatcher::fileChanged, this, &SettingsDomain::checkForOutsideChange);
    // The starting point for comparison: the version present now counts as known and is not
    // announced.
    const Stamp stamp = stampOfPath();
    QMutexLocker locker(&m_mutex);
    m_lastAnnounced = stamp;
}

void SettingsDomain::watchFile()
{
    // A replaced file is a new inode: watch the one that has the name now.
    if (m_watcher->files().contains(m_filePath))
        m_watcher->removePath(m_filePath);
    // A missing file is not watched; the folder's signal leads back here once it is created.
    if (pathExists(m_filePath))
        m_watcher->addPath(m_filePath);
}

void SettingsDomain::checkForOutsideChange()
{
    watchFile();
    const Stamp stamp = stampOfPath();
    {
        QMutexLocker locker(&m_mutex);
        // One replacement can signal both the folder and the file, and the folder also signals for
        // the lock file; the equal stamp drops such extra calls.
        if (stamp == m_lastAnnounced)
            return;
        m_lastAnnounced = stamp;
    }
    // Emitted after the mutex is released: a directly connected receiver that reads a value enters
    // load(), which locks the same non-recursive mutex.
    emit changed();
}

} // namespace platform
