#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <map>
#include <random>
#include <set>

// The person at one computer of the two-computer tests: seeded random
// changes to a synced folder, the way people use one (create, overwrite,
// append, rename, move, delete, folders made, renamed and deleted), with
// names from a small pool of awkward ones so that the two computers often
// touch the same item at the same time.
//
// It remembers the contents this person wrote since the round began and
// still has in front of them (an own later edit, rename or delete moves or
// supersedes it, whatever the sync engine did meanwhile): those must survive
// somewhere a user can find them. Every written content is unique.
class UserWorkload {
public:
    UserWorkload(QString name, QString root, std::uint64_t seed);

    // One random change; its description for the seed's log.
    QString step();
    // A file big enough that its transfer can be caught midway; this person's
    // random changes leave it alone until the next round.
    QString writeLargeFile(const QString& relative, qint64 bytes);

    void startRound()
    {
        m_written.clear();
        m_leftAlone.clear();
    }
    // Contents this person wrote in the round and did not undo, by their last path.
    const std::map<QString, QByteArray>& written() const { return m_written; }

    // Single changes, also for the fixed cases.
    void write(const QString& relative, const QByteArray& contents);
    // The same size and modification time as before (a copy that keeps the time).
    void overwriteKeepingTime(const QString& relative, const QByteArray& contents);
    void append(const QString& relative, const QByteArray& more);
    bool move(const QString& from, const QString& to);
    bool remove(const QString& relative);
    QByteArray uniqueContents(qsizetype size);

private:
    QString path(const QString& relative) const { return m_root + u'/' + relative; }
    QStringList files() const;
    QStringList folders() const; // "" is the root
    template <typename T>
    const T& pick(const QList<T>& list)
    {
        return list[std::uniform_int_distribution<qsizetype>(0, list.size() - 1)(m_random)];
    }
    bool chance(int percent) { return std::uniform_int_distribution<int>(0, 99)(m_random) < percent; }
    QString freshName(const QStringList& pool, const QString& folder);

    QString create();
    QString overwrite();
    QString appendLine();
    QString rename();
    QString moveToFolder();
    QString deleteFile();
    QString makeFolder();
    QString renameFolder();
    QString deleteFolder();

    QString m_name;
    QString m_root;
    std::mt19937_64 m_random;
    int m_counter = 0;
    std::map<QString, QByteArray> m_written;
    std::set<QString> m_leftAlone;
};
