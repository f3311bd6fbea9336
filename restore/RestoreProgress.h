#pragma once

#include <QString>
#include <QVariantMap>

#include <optional>

// What the restore line shows for one answer of the service's status poll.
// A pure function of the status, so its rules are tested as a table; the
// window only applies the answer.
struct RestoreProgress {
    enum class Change {
        Unchanged,   // another status: the line stays as it is
        Clear,       // no answer: the status line and the current file are emptied
        Hide,        // nothing is downloading: the bar, the percentage and the file go
        Show,        // a download runs: every field below is shown
    };

    Change change = Change::Unchanged;
    QString statusLine;
    QString currentFile;   // empty when the service names none
    int maximum = 0;
    int value = 0;
    QString percent;

    static RestoreProgress of(const std::optional<QVariantMap>& status);
    // Hides the bar, the percentage and the file.
    static RestoreProgress hidden();
};
