#pragma once

#include "platform/error/Error.h"
#include "platform/paths/FileStamp.h"

#include <QByteArray>
#include <QMutex>
#include <QObject>
#include <QString>
#include <QVariant>
#include <QVariantMap>

#include <functional>

#include <sys/stat.h>
#include <sys/types.h>

class QFileSystemWatcher;

namespace platform {

// The settings domains of our programs, named in this one place.
// The main application's, which the services share:
inline const QString kQuarnDomain = QStringLiteral("com.veltranic.QuarnDrive-Vask");
// The restore application's own:
inline const QString kQuarnRestoreDomain = QStringLiteral("com.veltranic.QuarnDrive-Vask.QuarnRestore");

// One settings domain (the platform's user defaults for one name), shared by
// every process of the user: a dictionary kept in the property-list file
// <preferences>/<name>.plist.
//
// The file is read whole and written whole. Writes replace it atomically (a
// reader sees the old or the new file, never part of one), with mode 0600, and
// happen under an exclusive lock on the sibling file <name>.plist.lock; every
// change is a read-modify-write inside that lock that re-reads the file first,
// so two processes or threads changing different keys never lose each other's
// changes. Reads take no lock and always reflect the file as it is now (a
// parsed copy is reused only while the file's identity, size and times are
// unchanged).
//
// The file is written as XML so that people can read and mend it; either form
// is read. Values follow PropertyList's mapping, so dates keep whole seconds.
// Passwords and other secrets never belong here (they live in the keychain).
//
// A damaged file reads as an absent domain and is logged. It is never silently
// overwritten: the next change first moves it aside to <name>.plist.corrupt
// (or .corrupt.1, .corrupt.2 ... when that name is taken). A file that exists
// but cannot be read (permissions, I/O) makes changes fail instead.
//
// All functions may be called from any thread. `changed` is emitted after each
// change made through this object (on the changing thread), and, once
// startWatching() has run, when another object or process changes the file
// (on this object's thread, which needs an event loop; call startWatching()
// there). A change made here while the watcher looks may be announced twice;
// receivers re-read, so that costs only a read.
class SettingsDomain : public QObject {
    Q_OBJECT

public:
    static inline const QString kErrorDomain = QStringLiteral("platform.SettingsDomain");
    enum ErrorCode {
        kErrorInvalidName = 1, // a name that is not a plain file name
        kErrorUnreadable = 2,  // the file exists but cannot be read
        kErrorCannotMoveAside = 3,
    };
    static constexpr mode_t kFileMode = 0600;

    using Change = std::function<void(QVariantMap&)>;

    // The domain's file lies in platform::paths::preferences() as it is now.
    explicit SettingsDomain(const QString& name, QObject* parent = nullptr);
    ~SettingsDomain() override;

    // The name of a domain's file inside the preferences folder.
    static QString fileNameOf(const QString& name);

    QString name() const { return m_name; }
    QString filePath() const { return m_filePath; }
    // False for a name that cannot be a file name ("", "a/b", ".hidden").
    bool isValid() const { return m_valid; }

    // True when the file exists and holds a dictionary.
    bool exists() const;
    // The whole domain; empty when it does not exist or is damaged.
    QVariantMap dictionary() const;
    QVariant value(const QString& key) const;
    // The dictionary under `key`; empty when absent or of another kind.
    QVariantMap subDictionary(const QString& key) const;

    // An invalid `value` removes the key.
    bool setValue(const QString& key, const QVariant& value, Error* error = nullptr);
    bool removeValue(const QString& key, Error* error = nullptr);
    // Runs `change` on the domain as it is in the file, inside the lock, and
    // writes the result. Keep `change` short and free of waits: other
    // processes wait for it. A domain that did not exist is created even when
    // `change` leaves it empty; an unchanged existing file is not rewritten.
    bool update(const Change& change, Error* error = nullptr);
    // As update(), on the dictionary under `key` (a new one when it is absent
    // or of another kind).
    bool updateSubDictionary(const QString& key, const Change& change, Error* error = nullptr);

    // Begins emitting `changed` for changes made elsewhere.
    void startWatching();

signals:
    void changed();

private:
    // What identifies one version of the file.
    using Stamp = FileStamp;
    enum class State { Missing, Valid, Damaged, Unreadable };
    // The file as last read.
    struct Snapshot {
        Stamp stamp;
        State state = State::Missing;
        QVariantMap dictionary;
        QByteArray bytes;
        Error error;
    };

    Stamp stampOfPath() const;
    // The file as it is now, parsed again only when its stamp has changed.
    Snapshot load() const;
    // Fills in the state and dictionary from the bytes.
    void parse(Snapshot* snapshot) const;
    bool updateLocked(const Change& change, bool* written, Error* error);
    bool moveAside(Error* error);
    void checkForOutsideChange();
    void watchFile();

    QString m_name;
    QString m_filePath;
    bool m_valid = false;
    mutable QMutex m_mutex;
    mutable Snapshot m_cache;     // guarded by m_mutex
    Stamp m_lastAnnounced;        // guarded by m_mutex
    QFileSystemWatcher* m_watcher = nullptr;
};

} // namespace platform
