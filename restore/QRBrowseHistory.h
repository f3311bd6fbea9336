#pragma once

#include <QString>
#include <QStringList>

#include <optional>

// The folders the icon view showed before and after the shown one, kept as
// a web browser keeps its pages: a folder opened by any other means than a
// step back or forward goes on top of the back list and empties the forward
// list. A folder that left the backup leaves both lists. Pure.
class QRBrowseHistory {
public:
    void visit(const std::optional<QString>& folder);
    // The folder a step back (forward) shows, which becomes the shown one; none when there is none.
    std::optional<QString> back();
    std::optional<QString> forward();
    bool canGoBack() const { return !m_previous.isEmpty(); }
    bool canGoForward() const { return !m_next.isEmpty(); }
    // The folder and what lies below it (whole components) left the backup.
    void forget(const QString& path);

private:
    std::optional<QString> step(QStringList& from, QStringList& to);
    void dropRepeats(QStringList& list) const;

    QStringList m_previous;
    QStringList m_next;
    std::optional<QString> m_current;
};
