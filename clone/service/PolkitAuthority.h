#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QString>

#include <chrono>
#include <functional>

namespace qvclone::service {

// Asks the system's polkit authority whether a bus peer may perform an
// action. The peer is named by the unique bus name the call came from, so
// polkit looks up its user, session and process itself; no caller-supplied
// identity is ever trusted. Only an explicit "authorised" answer allows:
// an authority that is missing, slow or answers oddly refuses.
class PolkitAuthority : public QObject {
    Q_OBJECT
public:
    using Decision = std::function<void(bool authorised)>;

    static const QString kServiceName;
    static const QString kObjectPath;
    static const QString kInterface;
    // A person may need time to type a password into the prompt.
    static constexpr std::chrono::minutes kAnswerLimit{2};

    explicit PolkitAuthority(QDBusConnection bus, QObject* parent = nullptr);

    // Calls `decision` once, on this object's thread.
    void checkAuthorization(const QString& peerBusName, const QString& actionId, Decision decision);

private:
    QDBusConnection bus_;
};

} // namespace qvclone::service
