/*
 * Completes a request's parameters with test credentials and reports the service type. Tests may
 * change the token or the service type between requests, also from another thread, and the next
 * call picks the change up. One mutex covers the setters and both overrides, so a request never
 * mixes half-changed values.
 */
#pragma once

#include "core/server/QSSServer.h"

#include <mutex>

// The credentials a program's configuration object would add to every request: the token when
// there is one, else user name and password; always the secret, the computer's id and the service.
class TestParametersDelegate final : public QSSRemoteServerParametersDelegate {
public:
    // The token starts empty, so requests carry user name and password until setToken is called.
    TestParametersDelegate(QString username, QString password, QString serviceType = QStringLiteral("qdisk"))
        : m_username(std::move(username)), m_password(std::move(password)), m_serviceType(std::move(serviceType))
    {
    }

    static inline const QString kSecret = QStringLiteral("0123456789abcdef0123456789abcdef");
    static inline const QString kUuid = QStringLiteral("5A6B7C8D-0000-4000-8000-123456789ABC");

    // An empty token switches back to user name and password.
    void setToken(const QString& token)
    {
        std::lock_guard lock(m_mutex);
        m_token = token;
    }
    void setServiceType(const QString& serviceType)
    {
        std::lock_guard lock(m_mutex);
        m_serviceType = serviceType;
    }

    QString serviceType() override
    {
        std::lock_guard lock(m_mutex);
        return m_serviceType;
    }

    QVariantMap parametersWithObjectsAndKeys(const QVariantMap& parameters) override
    {
        std::lock_guard lock(m_mutex);
        // Works on a copy; a key the caller already set, such as "service", is replaced by the
        // value inserted below.
        QVariantMap completed = parameters;
        if (!m_token.isEmpty()) {
            completed.insert(QStringLiteral("auth_token"), m_token);
        } else {
            completed.insert(QStringLiteral("username"), m_username);
            completed.insert(QStringLiteral("password"), m_password);
        }
        completed.insert(QStringLiteral("secret"), kSecret);
        completed.insert(QStringLiteral("uuid"), kUuid);
        completed.insert(QStringLiteral("service"), m_serviceType);
        return completed;
    }

private:
    // Guards the token and service type; the user name and password do not change after
    // construction.
    std::mutex m_mutex;
    QString m_username;
    QString m_password;
    QString m_token;
    QString m_serviceType;
};
