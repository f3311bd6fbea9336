/*
 * Wraps BEGIN, COMMIT and ROLLBACK so that m_active says whether the destructor still has to roll
 * back.
 */
#include "platform/sqlite/Transaction.h"

#include "platform/sqlite/Database.h"

namespace platform::sqlite {

Transaction::Transaction(Database& db, Kind kind) : m_db(db)
{
    m_active = m_db.execute(kind == Kind::Immediate ? "BEGIN IMMEDIATE" : "BEGIN");
}

Transaction::~Transaction()
{
    if (m_active)
        m_db.execute("ROLLBACK");
}

bool Transaction::commit()
{
    if (!m_active)
        return false;
    // Cleared first, so the destructor does not roll back a second time.
    m_active = false;
    if (m_db.execute("COMMIT"))
        return true;
    m_db.execute("ROLLBACK");
    return false;
}

} // namespace platform::sqlite
