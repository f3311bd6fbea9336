#pragma once

#include <QDBusConnection>
#include <QDBusVirtualObject>
#include <QSet>
#include <QString>

namespace qvclone::service::test {

// A small polkit authority on its own connection to the test's private bus:
// it answers CheckAuthorization as authorised for the actions it is told to
// allow, and remembers whom and what it was last asked about.
class FakePolkitAuthority : public QDBusVirtualObject {
public:
    // On the test's session bus, or on the bus at `busAddress`.
    explicit FakePolkitAuthority(const QString& busAddress = QString());
    ~FakePolkitAuthority() override;

    bool isRegistered() const { return registered_; }
    void allow(const QString& actionId) { allowed_.insert(actionId); }
    void refuseEverything() { allowed_.clear(); }

    QString lastSubjectKind;
    QString lastSubjectName;
    QString lastAction;
    int calls = 0;

    QString introspect(const QString& path) const override;
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override;

private:
    QDBusConnection connection_;
    QSet<QString> allowed_;
    bool registered_ = false;
};

} // namespace qvclone::service::test
