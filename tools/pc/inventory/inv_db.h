// The inventory's database: one small interface over SQLite (one file on a
// station) and PostgreSQL (a server that every station of a line shares).
// Every statement takes its values as bound parameters $1, $2, ...; no SQL
// text is ever built from input.
#ifndef ZUZUZIZEZAZ_INV_DB_H
#define ZUZUZIZEZAZ_INV_DB_H

#include <stdint.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <variant>
#include <vector>

namespace zz::pc::inventory {

// A failed statement, connection or transaction.
class DbError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Runs a piece of database work; a database error becomes the reason,
// after `lead` (which names the part that failed, or is empty).
template <typename Work>
bool Guarded(std::string* pError, Work work, const char* lead = "") {
    try {
        return work();
    } catch (const DbError& e) {
        *pError = lead + std::string(e.what());
        return false;
    }
}

enum class Backend { kSqlite, kPostgres };

// A bound value: NULL, an integer or a text.
using Param = std::variant<std::nullptr_t, int64_t, std::string>;
// A result row: every column as text, NULL as no value.
using Row = std::vector<std::optional<std::string>>;

class Db {
public:
    virtual ~Db() = default;
    virtual Backend Kind() const = 0;
    // Runs one statement with its parameters; the rows it returns.
    virtual std::vector<Row> Query(const std::string& sql, const std::vector<Param>& params = {}) = 0;
    // Runs one statement with its parameters; the number of rows it changed.
    virtual int64_t Execute(const std::string& sql, const std::vector<Param>& params = {}) = 0;
    // Runs statements without parameters (the schema).
    virtual void Script(const std::string& sql) = 0;
    // Starts a transaction that writes: SQLite takes the write lock at once
    // (BEGIN IMMEDIATE) so that two writers wait on the busy timeout instead
    // of failing on a lock upgrade.
    virtual void BeginWrite() = 0;
    virtual void Commit() = 0;
    virtual void Rollback() = 0;
    // True when the last statement failed because the database could not be
    // reached or the connection to it broke off (not because the statement
    // was refused). A PostgreSQL connection that broke is opened again on
    // its next use outside a transaction.
    virtual bool Unavailable() const = 0;
    // Takes the lock that one station name holds for its process's life: a
    // session advisory lock on PostgreSQL (taken again after a reconnect,
    // before anything else runs on the new connection), a lock on a byte of
    // a SQLite file (so every name of the file meets it). The server or the
    // kernel releases it when the process dies. False when another process
    // holds it.
    virtual bool LockStation(const std::string& station) = 0;
    // Asked on a new connection once the station's lock is taken again:
    // false when another process held the name while this one was away (it
    // may have changed the station's reservations), which ends this one's
    // use of the database as when the lock cannot be taken again.
    virtual void SetLockCheck(std::function<bool()> check) = 0;
    // How many connections (sessions) this database has had: a step that
    // sees it change met a connection that broke off.
    virtual uint64_t Sessions() const = 0;
    // How long a statement's answer is waited for (PostgreSQL; a SQLite
    // file has its busy timeout): a server that does not answer in time
    // has its connection cut, and the statement fails as unavailable.
    virtual void SetAnswerDeadline(std::chrono::milliseconds deadline) = 0;
};

// How long a PostgreSQL statement's answer is waited for unless set, and
// how long a connection is tried (libpq's connect_timeout, seconds) unless
// the URL says.
constexpr std::chrono::milliseconds kDefaultAnswerDeadline{30000};
constexpr int kDefaultConnectSeconds = 10;

// A PostgreSQL URL with libpq's connect_timeout (seconds) and the server's
// statement_timeout (milliseconds) added, unless the URL sets them itself;
// any other URL (a SQLite file) as it is. 0 leaves that one out.
std::string WithDbTimeouts(const std::string& url, int connectSeconds, int statementMs);

// Opens the database a --db URL names: "postgresql://..." (or
// "postgres://..."), "sqlite:PATH", or a file path. A new SQLite file is
// created with mode 0600; an existing one that group or others can read is
// refused. Null, with the reason, when it cannot be opened.
std::unique_ptr<Db> OpenDb(const std::string& url, std::string* pError);

// A write transaction that rolls back unless committed.
class WriteTransaction {
public:
    explicit WriteTransaction(Db* pDb) : m_pDb(pDb) { m_pDb->BeginWrite(); }
    ~WriteTransaction();
    WriteTransaction(const WriteTransaction&) = delete;
    WriteTransaction& operator=(const WriteTransaction&) = delete;
    void Commit() {
        m_pDb->Commit();
        m_open = false;
    }

private:
    Db* m_pDb;
    bool m_open = true;
};

// The first column of the first row as an integer; 0 for no row or NULL.
int64_t FirstInt(const std::vector<Row>& rows);

}  // namespace zz::pc::inventory

#endif
