#pragma once

namespace platform::sqlite {

class Database;

// A transaction that rolls back when it leaves scope without commit(), so no
// way out of a function (an early return on a failed step included) leaves a
// half-written change behind or a transaction open.
class Transaction {
public:
    enum class Kind {
        Deferred,   // locks on the first read or write
        Immediate,  // takes the write lock at once: the busy time-out covers waiting for it
    };

    explicit Transaction(Database& db, Kind kind = Kind::Deferred);
    ~Transaction();
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;

    // False when the transaction could not begin.
    bool isActive() const { return m_active; }
    // True when the changes are stored; on failure they are rolled back.
    bool commit();

private:
    Database& m_db;
    bool m_active = false;
};

} // namespace platform::sqlite
