#pragma once

#include <QString>
#include <QStringList>

#include <string_view>

struct sqlite3;
struct sqlite3_stmt;

namespace platform::sqlite {

// One prepared statement, finalized with the object. Values are bound to
// numbered (?1) or named (:NAME) parameters, never spliced into the SQL.
// Text is bound as UTF-8 and copied, so the bound value may go away at once.
class Statement {
public:
    enum class Step { Row, Done, Failed };

    Statement() = default;
    Statement(sqlite3* db, const char* sql);
    ~Statement();
    Statement(Statement&& other) noexcept;
    Statement& operator=(Statement&& other) noexcept;
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    bool isValid() const { return m_statement != nullptr; }

    // A null QString binds SQL NULL.
    void bind(int index, const QString& text);
    void bind(int index, std::string_view text);
    void bind(int index, const char* text) { bind(index, std::string_view(text)); }
    void bind(int index, qint64 number);
    void bind(int index, int number) { bind(index, qint64(number)); }
    void bind(int index, double number);
    void bindNull(int index);
    // Binds the texts to consecutive parameters from `firstIndex` on.
    void bind(int firstIndex, const QStringList& texts);
    // The number of a named parameter (":NAME"); 0 when the SQL has none of that name.
    int parameterIndex(const char* name) const;

    Step step();
    // Steps to the end; true when the statement finished without error. The
    // statement is reset afterwards (its bindings stay) so it can run again.
    bool run();
    void reset();
    void clearBindings();

    int columnCount() const;
    std::string_view columnName(int column) const;
    bool isNull(int column) const;
    QString text(int column) const;
    // Valid until the next step or reset.
    std::string_view textView(int column) const;
    qint64 int64(int column) const;
    double real(int column) const;

private:
    sqlite3_stmt* m_statement = nullptr;
};

} // namespace platform::sqlite
