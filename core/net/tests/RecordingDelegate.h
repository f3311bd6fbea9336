/*
 * Stands in for a real delegate and keeps what it was told under one mutex, so a test can read the
 * record while requests still report from other threads. The callbacks append to the lists and the
 * const getters return copies taken under the lock. Three public fields steer the answers given
 * back: whether to retry, whether to store the data and whether to cancel. They are meant to be
 * set before the request starts.
 */
#pragma once

#include "core/net/QVNetworkRequestManagerDelegate.h"

#include <QStringList>

#include <functional>
#include <mutex>

// A delegate that writes down every call it gets, in order, as short words
// ("response", "data", "reschedule?", "complete", "finish", "fail",
// "failResponse", "progress"), so tests can compare whole sequences.
class RecordingDelegate : public QVNetworkRequestManagerDelegate {
public:
    struct Progress {
        qint64 bytesWritten;
        qint64 totalBytesWritten;
        qint64 totalBytesExpected;
        float ratio;
    };

    // Answers of the retry question, used up in order; "no" once empty.
    QList<bool> rescheduleAnswers;
    // Read without the mutex, like setCancel. Left false, both leave the caller's own shouldStore
    // and shouldCancel as they came in.
    bool clearStore = false;
    bool setCancel = false;

    QStringList calls() const
    {
        std::lock_guard lock(m_mutex);
        return m_calls;
    }
    QList<Progress> progress() const
    {
        std::lock_guard lock(m_mutex);
        return m_progress;
    }
    QByteArray completedBody() const
    {
        std::lock_guard lock(m_mutex);
        return m_completedBody;
    }
    // Holds the token of the latest "complete" or "fail", since both write it; the other callbacks
    // carry none.
    QVariant lastUserInfo() const
    {
        std::lock_guard lock(m_mutex);
        return m_userInfo;
    }
    QList<bool> reachability() const
    {
        std::lock_guard lock(m_mutex);
        return m_reachability;
    }

    void requestDidCompleteSuccessfully(const QVURLRequest&, const QByteArray& body,
                                        const QVariant& userInfo) override
    {
        std::lock_guard lock(m_mutex);
        m_calls << QStringLiteral("complete");
        m_completedBody = body;
        m_userInfo = userInfo;
    }
    void requestDidFailWithError(const QVURLRequest&, const platform::Error&, const QVariant& userInfo) override
    {
        std::lock_guard lock(m_mutex);
        m_calls << QStringLiteral("fail");
        m_userInfo = userInfo;
    }
    // Kept out of calls(), so a change of reachability does not disturb a compared call sequence.
    void networkReachabilityChanged(bool isReachable) override
    {
        std::lock_guard lock(m_mutex);
        m_reachability << isReachable;
    }
    void requestDidReceiveResponse(const QVNetworkRequestPtr&, const QVNetworkResponsePtr&) override
    {
        record(QStringLiteral("response"));
    }
    void requestDidFinishLoadingResponse(const QVNetworkRequestPtr&, const QVNetworkResponsePtr&) override
    {
        record(QStringLiteral("finish"));
    }
    void requestDidSendBodyData(const QVNetworkRequestPtr&, qint64 bytesWritten, qint64 totalBytesWritten,
                                qint64 totalBytesExpected, float ratio) override
    {
        std::lock_guard lock(m_mutex);
        m_calls << QStringLiteral("progress");
        m_progress.append({bytesWritten, totalBytesWritten, totalBytesExpected, ratio});
    }
    void requestDidReceiveData(const QVNetworkRequestPtr&, const QByteArray&, const QVNetworkResponsePtr&,
                               bool& shouldStore, bool& shouldCancel) override
    {
        record(QStringLiteral("data"));
        if (clearStore)
            shouldStore = false;
        if (setCancel)
            shouldCancel = true;
    }
    void requestDidFailWithResponse(const QVNetworkRequestPtr&, const QVNetworkResponsePtr&) override
    {
        record(QStringLiteral("failResponse"));
    }
    bool requestShouldRescheduleForResponse(const QVNetworkRequestPtr&, const QVNetworkResponsePtr&) override
    {
        std::lock_guard lock(m_mutex);
        m_calls << QStringLiteral("reschedule?");
        // The emptiness test must come first, as takeFirst() needs an element. Answers {true,
        // false} give yes, no, and then no for each later question.
        return !rescheduleAnswers.isEmpty() && rescheduleAnswers.takeFirst();
    }

private:
    // Takes the mutex itself, and std::mutex is not recursive, so a callback that already holds
    // the lock appends to m_calls directly instead.
    void record(const QString& call)
    {
        std::lock_guard lock(m_mutex);
        m_calls << call;
    }

    // Mutable so that the const getters can lock it.
    mutable std::mutex m_mutex;
    QStringList m_calls;
    QList<Progress> m_progress;
    QByteArray m_completedBody;
    QVariant m_userInfo;
    QList<bool> m_reachability;
};
