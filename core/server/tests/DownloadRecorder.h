/*
 * Gathers the data and the end reports of asynchronous downloads under one mutex, so a test thread
 * can wait for the first end and then read the results. Plain and delta callbacks share the same
 * two private paths, and just the delta flag of a Finish tells them apart. Ends are appended to a
 * list, not overwritten, so a test can prove that a download ended exactly once. Data of several
 * downloads would run together, so use one recorder per download. Set the abort flag before the
 * download starts, because it is written without the lock.
 */
#pragma once

#include "core/server/QSSServer.h"

#include <QList>

#include <chrono>
#include <condition_variable>
#include <mutex>

// Collects what an asynchronous download delivers, and lets a test wait for its end.
class DownloadRecorder final : public QSServerAsynchronousOperationDelegate {
public:
    struct Finish {
        QString path;
        platform::Error error;
        bool delta = false;
    };

    // Sets abort on the first piece of data.
    void setAbortOnFirstPiece(bool abort) { m_abortOnFirstPiece = abort; }

    void serverDidDownloadData(QSSServer*, const QByteArray& data, const QString&, bool* abort) override
    {
        receive(data, abort);
    }
    void serverDidFinishDownloadingDataForFileAtPath(QSSServer*, const QString& path,
                                                     const platform::Error& error) override
    {
        finish({path, error, false});
    }
    void serverDidDownloadDeltaData(QSSServer*, const QByteArray& data, const QString&, bool* abort) override
    {
        receive(data, abort);
    }
    void serverDidFinishDownloadingDeltaDataForFileAtPath(QSSServer*, const QString& path,
                                                          const platform::Error& error) override
    {
        finish({path, error, true});
    }
    void serverDidUploadData(QSSServer*, const QByteArray&, const QString&, bool*) override {}
    void serverDidFinishUploadingDataForFileAtPath(QSSServer*, const QString&, const platform::Error&) override {}
    void serverDidSendBodyData(QSSServer*, qint64, qint64, qint64, float, const QString&) override {}

    // Waits for the first end; false when none came in time.
    bool waitForFinish(std::chrono::milliseconds limit = std::chrono::seconds(20))
    {
        std::unique_lock lock(m_mutex);
        // The predicate is checked before sleeping, so an end that came before this call counts
        // too, and a spurious wakeup does not.
        return m_changed.wait_for(lock, limit, [this] { return !m_finishes.isEmpty(); });
    }

    // Returns a copy made under the lock, so the caller can use it while callbacks still arrive.
    QByteArray data() const
    {
        std::lock_guard lock(m_mutex);
        return m_data;
    }
    QList<Finish> finishes() const
    {
        std::lock_guard lock(m_mutex);
        return m_finishes;
    }
    int pieces() const
    {
        std::lock_guard lock(m_mutex);
        return m_pieces;
    }

private:
    void receive(const QByteArray& data, bool* abort)
    {
        std::lock_guard lock(m_mutex);
        ++m_pieces;
        m_data += data;
        if (m_abortOnFirstPiece)
            *abort = true;
    }
    void finish(const Finish& finish)
    {
        std::lock_guard lock(m_mutex);
        m_finishes.append(finish);
        m_changed.notify_all();
    }

    // Mutable because the const readers lock it too.
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    QByteArray m_data;
    QList<Finish> m_finishes;
    int m_pieces = 0;
    bool m_abortOnFirstPiece = false;
};
