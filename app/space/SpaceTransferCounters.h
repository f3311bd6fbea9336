#pragma once

#include <QString>
#include <QtGlobal>

// The sync pane's count of the transfers the sync service announced: how
// many were submitted since the last time nothing remained, and how many of
// them remain, by direction. A pure value the pane and its tests drive.
//
// Counts never go below zero: a completion the counters did not expect (its
// submission came before a reset, or never) changes nothing. The count
// starts afresh only when nothing remains, so "2 of 3" stays true however
// the transfers end, and an operation of another kind ending meanwhile
// leaves the count alone.
//
// The service announces the batches of its passes over a folder, not the
// transfers it starts for a file changed while it watches: a start beyond
// what was announced counts as a transfer submitted then.
class SpaceTransferCounters {
public:
    enum Direction : quint32 { kUpload = 1, kDownload = 2 };

    void submitted(quint64 count, quint32 direction);
    // A transfer in `direction` started.
    void started(quint32 direction);
    // A transfer in `direction` ended (successfully or not). Returns whether
    // a remaining one was counted off.
    bool completed(quint32 direction);
    // The service stopped: nothing remains.
    void reset();

    quint64 total() const { return m_total; }
    quint64 remaining() const { return m_uploading + m_downloading; }
    quint64 uploading() const { return m_uploading; }
    quint64 downloading() const { return m_downloading; }
    bool isActive() const { return remaining() > 0; }
    // "2 of 3" while something remains, else empty.
    QString countingText() const;

private:
    quint64& counterOf(quint32 direction);
    quint64& unstartedOf(quint32 direction);
    void startAfreshWhenDone();

    quint64 m_total = 0;
    quint64 m_uploading = 0;
    quint64 m_downloading = 0;
    // Announced and not started yet.
    quint64 m_unstartedUploads = 0;
    quint64 m_unstartedDownloads = 0;
};
