#include "inv_db.h"

#include <ctype.h>
#include <errno.h>
#include <fcntl.h>
#include <libpq-fe.h>
#include <limits.h>
#include <poll.h>
#include <sqlite3.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>

#include "pc_protocol.h"

namespace zz::pc::inventory {

namespace {

// How long a writer waits for another station's write transaction.
constexpr int kBusyTimeoutMs = 15000;

// Where a SQLite file's station locks lie: one byte a station name, from
// 2^42 on (SQLite's own lock bytes are at 2^30, and no inventory grows to
// terabytes), within an offset that fits off_t.
constexpr uint64_t kStationLockBase = 1ull << 42;
constexpr uint64_t kStationLockSpan = 1ull << 60;

bool StartsWith(const std::string& text, const char* prefix) { return text.rfind(prefix, 0) == 0; }

// libpq's messages end in a line break.
std::string Trimmed(std::string message) {
    while (!message.empty() && (message.back() == '\n' || message.back() == ' ')) message.pop_back();
    return message;
}

// 64-bit FNV-1a: a station name's lock key.
uint64_t NameHash(const std::string& text) {
    uint64_t hash = 14695981039346656037ull;
    for (unsigned char c : text) hash = (hash ^ c) * 1099511628211ull;
    return hash;
}

// SQLite results that say the file could not be reached (another writer
// held it past the busy timeout, the disk or the file failed), not that
// the statement was refused.
bool SqliteUnavailable(int rc) {
    switch (rc & 0xff) {
        case SQLITE_BUSY:
        case SQLITE_LOCKED:
        case SQLITE_IOERR:
        case SQLITE_CANTOPEN:
        case SQLITE_FULL:
        case SQLITE_CORRUPT:
        case SQLITE_NOTADB:
            return true;
        default:
            return false;
    }
}

class SqliteDb : public Db {
public:
    void SetAnswerDeadline(std::chrono::milliseconds) override {}
    SqliteDb(sqlite3* pDb, std::string path) : m_pDb(pDb), m_path(std::move(path)) {}
    ~SqliteDb() override {
        sqlite3_close_v2(m_pDb);
        if (m_lockFd >= 0) close(m_lockFd);
    }
    uint64_t Sessions() const override { return 1; }
    // A file has no connection to lose: its lock lives as long as the process.
    void SetLockCheck(std::function<bool()>) override {}
    Backend Kind() const override { return Backend::kSqlite; }
    bool Unavailable() const override { return m_unavailable; }

    // The lock is a byte of the database file itself, taken with an open
    // file description lock: every name the file has (a link, a relative
    // path) meets the same lock, and the kernel lets go of it when the
    // process ends. The byte lies far beyond SQLite's own lock bytes and any
    // size the file can grow to. The descriptor stays open until SQLite has
    // closed the file: closing any descriptor of a file drops the process's
    // POSIX locks on it, SQLite's among them.
    bool LockStation(const std::string& station) override {
        if (m_lockFd < 0) {
            m_lockFd = open(m_path.c_str(), O_RDWR | O_CLOEXEC);
            if (m_lockFd < 0)
                throw DbError("cannot open " + m_path + " to lock the station: " + strerror(errno));
        }
        struct flock lock = {};
        lock.l_type = F_WRLCK;
        lock.l_whence = SEEK_SET;
        lock.l_start = static_cast<off_t>(kStationLockBase + NameHash(station) % kStationLockSpan);
        lock.l_len = 1;
        if (fcntl(m_lockFd, F_OFD_SETLK, &lock) == 0) return true;
        const int error = errno;
        if (error == EAGAIN || error == EACCES) return false;
        throw DbError("cannot lock the station in " + m_path + ": " + strerror(error));
    }

    std::vector<Row> Query(const std::string& sql, const std::vector<Param>& params) override {
        std::vector<Row> rows;
        Run(sql, params, &rows);
        return rows;
    }
    int64_t Execute(const std::string& sql, const std::vector<Param>& params) override {
        Run(sql, params, nullptr);
        return sqlite3_changes64(m_pDb);
    }
    void Script(const std::string& sql) override {
        char* pMessage = nullptr;
        int rc = sqlite3_exec(m_pDb, sql.c_str(), nullptr, nullptr, &pMessage);
        if (rc != SQLITE_OK) {
            std::string message = pMessage != nullptr ? pMessage : sqlite3_errmsg(m_pDb);
            sqlite3_free(pMessage);
            Fail(rc, message);
        }
        m_unavailable = false;
    }
    void BeginWrite() override { Script("BEGIN IMMEDIATE"); }
    void Commit() override { Script("COMMIT"); }
    void Rollback() override {
        if (!sqlite3_get_autocommit(m_pDb)) Script("ROLLBACK");
    }

private:
    [[noreturn]] void Fail(int rc, const std::string& message) {
        m_unavailable = SqliteUnavailable(rc);
        throw DbError(message);
    }

    void Run(const std::string& sql, const std::vector<Param>& params, std::vector<Row>* pRows) {
        m_unavailable = false;
        sqlite3_stmt* pStmt = nullptr;
        int prepared = sqlite3_prepare_v2(m_pDb, sql.c_str(), static_cast<int>(sql.size()), &pStmt, nullptr);
        if (prepared != SQLITE_OK) Fail(prepared, sqlite3_errmsg(m_pDb));
        std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt*)> guard(pStmt, sqlite3_finalize);
        // Parameters are written $N: SQLite takes each as a named one.
        for (int i = 1; i <= sqlite3_bind_parameter_count(pStmt); ++i) {
            const char* pName = sqlite3_bind_parameter_name(pStmt, i);
            size_t n = pName != nullptr && pName[0] == '$' ? strtoul(pName + 1, nullptr, 10) : 0;
            if (n == 0 || n > params.size()) throw DbError("statement parameter without a value");
            const Param& p = params[n - 1];
            int rc = SQLITE_OK;
            if (std::holds_alternative<int64_t>(p)) {
                rc = sqlite3_bind_int64(pStmt, i, std::get<int64_t>(p));
            } else if (std::holds_alternative<std::string>(p)) {
                const std::string& s = std::get<std::string>(p);
                rc = sqlite3_bind_text(pStmt, i, s.data(), static_cast<int>(s.size()), SQLITE_TRANSIENT);
            } else {
                rc = sqlite3_bind_null(pStmt, i);
            }
            if (rc != SQLITE_OK) Fail(rc, sqlite3_errmsg(m_pDb));
        }
        for (;;) {
            int rc = sqlite3_step(pStmt);
            if (rc == SQLITE_DONE) {
                m_unavailable = false;
                return;
            }
            if (rc != SQLITE_ROW) Fail(rc, sqlite3_errmsg(m_pDb));
            if (pRows == nullptr) continue;
            Row row;
            for (int c = 0; c < sqlite3_column_count(pStmt); ++c) {
                const unsigned char* pText = sqlite3_column_text(pStmt, c);
                if (pText == nullptr) {
                    row.emplace_back();
                } else {
                    row.emplace_back(std::string(reinterpret_cast<const char*>(pText),
                                                 static_cast<size_t>(sqlite3_column_bytes(pStmt, c))));
                }
            }
            pRows->push_back(std::move(row));
        }
    }

    sqlite3* m_pDb;
    std::string m_path;
    int m_lockFd = -1;
    bool m_unavailable = false;
};

void QuietNotices(void*, const char*) {}

// A connection's own settings, made on every connection (the first and
// each one after a break).
void SetUpSession(PGconn* pConn) { PQsetNoticeProcessor(pConn, QuietNotices, nullptr); }

class PostgresDb : public Db {
public:
    explicit PostgresDb(PGconn* pConn) : m_pConn(pConn) {}
    ~PostgresDb() override { PQfinish(m_pConn); }
    Backend Kind() const override { return Backend::kPostgres; }
    bool Unavailable() const override { return m_unavailable; }
    uint64_t Sessions() const override { return m_sessions; }
    void SetLockCheck(std::function<bool()> check) override { m_lockCheck = std::move(check); }
    void SetAnswerDeadline(std::chrono::milliseconds deadline) override { m_deadline = deadline; }

    std::vector<Row> Query(const std::string& sql, const std::vector<Param>& params) override {
        // A read outside a transaction changes nothing: on a connection that
        // turns out to be broken it runs again on a new one.
        Result result = Retried(sql.rfind("SELECT", 0) == 0, [&] { return Run(sql, params); });
        std::vector<Row> rows;
        for (int r = 0; r < PQntuples(result.get()); ++r) {
            Row row;
            for (int c = 0; c < PQnfields(result.get()); ++c) {
                if (PQgetisnull(result.get(), r, c)) {
                    row.emplace_back();
                } else {
                    row.emplace_back(std::string(PQgetvalue(result.get(), r, c),
                                                 static_cast<size_t>(PQgetlength(result.get(), r, c))));
                }
            }
            rows.push_back(std::move(row));
        }
        return rows;
    }
    int64_t Execute(const std::string& sql, const std::vector<Param>& params) override {
        Result result = Run(sql, params);
        return strtoll(PQcmdTuples(result.get()), nullptr, 10);
    }
    void Script(const std::string& sql) override { Exec(sql); }
    // BEGIN that finds the connection broken has done nothing: it starts
    // again on a new connection.
    void BeginWrite() override {
        Retried(true, [&] { return Exec("BEGIN"); });
        m_inTransaction = true;
    }
    // COMMIT stays on the connection its transaction ran on: on a new one it
    // would commit nothing and still succeed.
    void Commit() override {
        struct Ended {
            bool* pOpen;
            ~Ended() { *pOpen = false; }
        } ended{&m_inTransaction};
        Exec("COMMIT");
    }
    void Rollback() override {
        m_inTransaction = false;
        // A broken connection took its transaction with it.
        if (PQstatus(m_pConn) == CONNECTION_BAD) return;
        if (PQtransactionStatus(m_pConn) != PQTRANS_IDLE) Exec("ROLLBACK");
    }

    bool LockStation(const std::string& station) override {
        m_station = station;
        m_lockKey = static_cast<int64_t>(NameHash("zuzuzizezaz station " + station));
        m_locked = TryLock();
        return m_locked;
    }

    // The session's own settings, also made again after a reconnect.
    void SetUp() {
        Exec("SET TIME ZONE 'UTC'");
        // A statement whose client has gone ends within a second: a
        // connection cut at its deadline leaves no session behind that
        // holds the station's lock.
        if (PQserverVersion(m_pConn) >= 140000) Exec("SET client_connection_check_interval = 1000");
        if (!m_locked) return;
        bool taken = LockAfterReconnect();
        if (taken && m_lockCheck && !m_lockCheck()) {
            // Taken again, but not this process's to hold any more: the name
            // goes to whoever starts under it next.
            Run("SELECT pg_advisory_unlock($1)", {m_lockKey});
            taken = false;
        }
        if (!taken) {
            m_locked = false;
            m_lockLost = true;
            LockLost();
        }
    }

private:
    using Result = std::unique_ptr<PGresult, void (*)(PGresult*)>;

    // Another process took the station's name while this one was away: this
    // one must not touch the inventory again.
    void LockLost() {
        m_unavailable = true;
        throw DbError("station " + Printable(m_station) +
                      " lost its lock while the PostgreSQL inventory was away, and another process has run "
                      "under its name since: this one stops using the inventory");
    }

    // The station's lock on a new connection: the session of a connection
    // cut at its deadline may hold it for a moment more, so it is waited
    // for a little; another process's hold outlasts that.
    bool LockAfterReconnect() {
        const long long waitMs = std::min<long long>(3000, m_deadline.count() / 2);
        Exec("SET lock_timeout = " + std::to_string(waitMs));
        bool taken = true;
        try {
            Run("SELECT pg_advisory_lock($1)", {m_lockKey});
        } catch (const DbError&) {
            if (m_unavailable) throw;
            taken = false;
        }
        Exec("SET lock_timeout = 0");
        return taken;
    }

    bool TryLock() {
        Result result = Run("SELECT pg_try_advisory_lock($1)", {m_lockKey});
        return PQntuples(result.get()) == 1 && PQgetvalue(result.get(), 0, 0)[0] == 't';
    }

    // Runs `work`; when `repeatable` and it failed on a connection that
    // broke outside a transaction, connects again and runs it once more.
    template <typename Work>
    Result Retried(bool repeatable, Work work) {
        try {
            return work();
        } catch (const DbError&) {
            // A statement given up at its deadline is not run again: the
            // server that did not answer it is the one it would go to.
            if (!repeatable || m_inTransaction || PQstatus(m_pConn) != CONNECTION_BAD || m_cut) throw;
        }
        Reconnect();
        return work();
    }

    // A broken connection is opened again here, never inside a transaction
    // (the transaction went with the connection: its statements fail).
    void Reconnect() {
        if (m_lockLost) LockLost();
        if (m_inTransaction || PQstatus(m_pConn) != CONNECTION_BAD) return;
        PQreset(m_pConn);
        m_cut = false;
        ++m_sessions;
        if (PQstatus(m_pConn) != CONNECTION_OK) {
            m_unavailable = true;
            throw DbError("cannot reach the PostgreSQL inventory: " + Trimmed(PQerrorMessage(m_pConn)));
        }
        SetUpSession(m_pConn);
        SetUp();
    }

    void Check(PGresult* pResult) {
        ExecStatusType status = PQresultStatus(pResult);
        m_unavailable = false;
        if (status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK) return;
        const char* pMessage = pResult != nullptr ? PQresultErrorMessage(pResult) : PQerrorMessage(m_pConn);
        m_unavailable = PQstatus(m_pConn) == CONNECTION_BAD;
        throw DbError(
            Trimmed(pMessage != nullptr && pMessage[0] != '\0' ? pMessage : PQerrorMessage(m_pConn)));
    }

    Result Exec(const std::string& sql) {
        Reconnect();
        Result result = PQsendQuery(m_pConn, sql.c_str()) ? Answer() : Result(nullptr, PQclear);
        Check(result.get());
        return result;
    }

    // The answer to the statement just sent, waited for at most the
    // deadline: a server that is frozen or gone without a word (a cable
    // pulled, a host stopped) would hold the station for good. Then the
    // connection is cut, which libpq takes as broken: the statement fails
    // as unavailable and the next use outside a transaction connects again.
    // Of several results (a script) the first error or else the last.
    Result Answer() {
        const auto end = std::chrono::steady_clock::now() + m_deadline;
        Result kept(nullptr, PQclear);
        for (;;) {
            while (PQisBusy(m_pConn)) {
                const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                    end - std::chrono::steady_clock::now());
                if (left.count() <= 0) {
                    Cut();
                    char text[80];
                    snprintf(text, sizeof text, "the PostgreSQL inventory did not answer within %.1f s",
                             static_cast<double>(m_deadline.count()) / 1000.0);
                    throw DbError(text);
                }
                pollfd ready{PQsocket(m_pConn), POLLIN, 0};
                int n = poll(&ready, 1, static_cast<int>(left.count()));
                if (n < 0 && errno != EINTR) break;
                if (n > 0 && !PQconsumeInput(m_pConn)) break;  // broken: the result says why
            }
            PGresult* pNext = PQgetResult(m_pConn);
            if (pNext == nullptr) return kept;
            if (kept && PQresultStatus(kept.get()) == PGRES_FATAL_ERROR) {
                PQclear(pNext);
            } else {
                kept.reset(pNext);
            }
        }
    }

    // Ends a connection whose server did not answer: its socket is shut, so
    // libpq sees it closed and every result still due comes at once, failed.
    void Cut() {
        shutdown(PQsocket(m_pConn), SHUT_RDWR);
        PQconsumeInput(m_pConn);
        while (PGresult* pLeft = PQgetResult(m_pConn)) PQclear(pLeft);
        m_unavailable = true;
        m_cut = true;
    }

    Result Run(const std::string& sql, const std::vector<Param>& params) {
        Reconnect();
        std::vector<std::string> texts(params.size());
        std::vector<const char*> values(params.size(), nullptr);
        for (size_t i = 0; i < params.size(); ++i) {
            if (std::holds_alternative<int64_t>(params[i])) {
                texts[i] = std::to_string(std::get<int64_t>(params[i]));
                values[i] = texts[i].c_str();
            } else if (std::holds_alternative<std::string>(params[i])) {
                values[i] = std::get<std::string>(params[i]).c_str();
            }
        }
        Result result = PQsendQueryParams(m_pConn, sql.c_str(), static_cast<int>(params.size()), nullptr,
                                          values.data(), nullptr, nullptr, 0)
                            ? Answer()
                            : Result(nullptr, PQclear);
        Check(result.get());
        return result;
    }

    PGconn* m_pConn;
    bool m_inTransaction = false;
    bool m_unavailable = false;
    bool m_locked = false;
    bool m_lockLost = false;
    bool m_cut = false;  // the connection was cut at a statement's deadline
    std::string m_station;
    int64_t m_lockKey = 0;
    uint64_t m_sessions = 1;
    std::function<bool()> m_lockCheck;
    std::chrono::milliseconds m_deadline = kDefaultAnswerDeadline;
};

std::unique_ptr<Db> OpenPostgres(const std::string& url, std::string* pError) {
    // A server that takes the connection and never answers is given up on.
    PGconn* pConn = PQconnectdb(WithDbTimeouts(url, kDefaultConnectSeconds, 0).c_str());
    if (pConn == nullptr || PQstatus(pConn) != CONNECTION_OK) {
        *pError = "cannot connect to the PostgreSQL inventory: " +
                  Trimmed(pConn != nullptr ? PQerrorMessage(pConn) : "out of memory");
        PQfinish(pConn);
        return nullptr;
    }
    SetUpSession(pConn);
    auto db = std::make_unique<PostgresDb>(pConn);
    try {
        db->SetUp();
    } catch (const DbError& e) {
        *pError = e.what();
        return nullptr;
    }
    return db;
}

std::unique_ptr<Db> OpenSqlite(const std::string& givenPath, std::string* pError) {
    if (givenPath.empty()) {
        *pError = "no SQLite file named";
        return nullptr;
    }
    // Created here with mode 0600, before SQLite opens it: its journal and
    // WAL files take the same mode.
    int fd = open(givenPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd >= 0) {
        close(fd);
    } else if (errno != EEXIST) {
        *pError = "cannot create " + givenPath + ": " + strerror(errno);
        return nullptr;
    }
    // SQLite finds its -wal and -shm files by the name it was given: the
    // file is opened by the one name it resolves to, so that a link or a
    // relative path shares them (and the station locks) with every other
    // station.
    char resolved[PATH_MAX];
    if (realpath(givenPath.c_str(), resolved) == nullptr) {
        *pError = "cannot resolve " + givenPath + ": " + strerror(errno);
        return nullptr;
    }
    const std::string path = resolved;
    struct stat st;
    if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
        *pError = givenPath + " is not a regular file";
        return nullptr;
    }
    // A second hard link is a second name SQLite cannot tell from the
    // first: each would get its own -wal file, and two stations would each
    // see a database of their own in one file.
    if (st.st_nlink > 1) {
        *pError = "inventory " + givenPath + " has " + std::to_string(st.st_nlink) +
                  " hard links: SQLite would keep a separate journal for each name; keep one name (a "
                  "symbolic link is fine)";
        return nullptr;
    }
    if ((st.st_mode & 077) != 0) {
        char mode[8];
        snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(st.st_mode & 07777));
        *pError =
            "inventory " + givenPath + " can be read by group or others (mode " + mode + "): chmod 600 it";
        return nullptr;
    }
    sqlite3* pDb = nullptr;
    if (sqlite3_open_v2(path.c_str(), &pDb, SQLITE_OPEN_READWRITE | SQLITE_OPEN_FULLMUTEX, nullptr) !=
        SQLITE_OK) {
        *pError = "cannot open " + path + ": " + (pDb != nullptr ? sqlite3_errmsg(pDb) : "out of memory");
        sqlite3_close_v2(pDb);
        return nullptr;
    }
    sqlite3_busy_timeout(pDb, kBusyTimeoutMs);
    auto db = std::make_unique<SqliteDb>(pDb, path);
    try {
        // A reservation is durable once committed: synchronous FULL.
        db->Script("PRAGMA journal_mode=WAL; PRAGMA synchronous=FULL; PRAGMA foreign_keys=ON");
    } catch (const DbError& e) {
        *pError = path + ": " + e.what();
        return nullptr;
    }
    return db;
}

}  // namespace

std::string WithDbTimeouts(const std::string& url, int connectSeconds, int statementMs) {
    if (!StartsWith(url, "postgresql://") && !StartsWith(url, "postgres://")) return url;
    const size_t query = url.find('?');
    auto has = [&](const std::string& name) {
        if (query == std::string::npos) return false;
        for (size_t at = query; at != std::string::npos; at = url.find('&', at + 1))
            if (url.compare(at + 1, name.size() + 1, name + "=") == 0) return true;
        return false;
    };
    std::string out = url;
    char separator = query == std::string::npos ? '?' : '&';
    auto add = [&](const std::string& parameter) {
        out += separator + parameter;
        separator = '&';
    };
    if (connectSeconds > 0 && !has("connect_timeout"))
        add("connect_timeout=" + std::to_string(connectSeconds));
    // The server's own setting for this session: "-c statement_timeout=MS".
    if (statementMs > 0 && !has("options"))
        add("options=-c%20statement_timeout%3D" + std::to_string(statementMs));
    return out;
}

std::unique_ptr<Db> OpenDb(const std::string& url, std::string* pError) {
    if (StartsWith(url, "postgresql://") || StartsWith(url, "postgres://")) return OpenPostgres(url, pError);
    if (StartsWith(url, "sqlite:")) return OpenSqlite(url.substr(strlen("sqlite:")), pError);
    if (url.find("://") != std::string::npos) {
        *pError = "unknown database URL (postgresql://..., sqlite:PATH or a file path): " + url;
        return nullptr;
    }
    return OpenSqlite(url, pError);
}

WriteTransaction::~WriteTransaction() {
    if (!m_open) return;
    try {
        m_pDb->Rollback();
    } catch (const DbError&) {
        // The connection is gone: the server has dropped the transaction.
    }
}

int64_t FirstInt(const std::vector<Row>& rows) {
    if (rows.empty() || rows[0].empty() || !rows[0][0]) return 0;
    return strtoll(rows[0][0]->c_str(), nullptr, 10);
}

}  // namespace zz::pc::inventory
