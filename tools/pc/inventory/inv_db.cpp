#include "inv_db.h"

#include <errno.h>
#include <fcntl.h>
#include <libpq-fe.h>
#include <sqlite3.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zz::pc::inventory {

namespace {

// How long a writer waits for another station's write transaction.
constexpr int kBusyTimeoutMs = 15000;

bool StartsWith(const std::string& text, const char* prefix) { return text.rfind(prefix, 0) == 0; }

// libpq's messages end in a line break.
std::string Trimmed(std::string message) {
    while (!message.empty() && (message.back() == '\n' || message.back() == ' ')) message.pop_back();
    return message;
}

class SqliteDb : public Db {
public:
    explicit SqliteDb(sqlite3* pDb) : m_pDb(pDb) {}
    ~SqliteDb() override { sqlite3_close_v2(m_pDb); }
    Backend Kind() const override { return Backend::kSqlite; }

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
        if (sqlite3_exec(m_pDb, sql.c_str(), nullptr, nullptr, &pMessage) != SQLITE_OK) {
            std::string message = pMessage != nullptr ? pMessage : sqlite3_errmsg(m_pDb);
            sqlite3_free(pMessage);
            throw DbError(message);
        }
    }
    void BeginWrite() override { Script("BEGIN IMMEDIATE"); }
    void Commit() override { Script("COMMIT"); }
    void Rollback() override {
        if (!sqlite3_get_autocommit(m_pDb)) Script("ROLLBACK");
    }

private:
    void Run(const std::string& sql, const std::vector<Param>& params, std::vector<Row>* pRows) {
        sqlite3_stmt* pStmt = nullptr;
        if (sqlite3_prepare_v2(m_pDb, sql.c_str(), static_cast<int>(sql.size()), &pStmt, nullptr) !=
            SQLITE_OK)
            throw DbError(sqlite3_errmsg(m_pDb));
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
            if (rc != SQLITE_OK) throw DbError(sqlite3_errmsg(m_pDb));
        }
        for (;;) {
            int rc = sqlite3_step(pStmt);
            if (rc == SQLITE_DONE) return;
            if (rc != SQLITE_ROW) throw DbError(sqlite3_errmsg(m_pDb));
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
};

class PostgresDb : public Db {
public:
    explicit PostgresDb(PGconn* pConn) : m_pConn(pConn) {}
    ~PostgresDb() override { PQfinish(m_pConn); }
    Backend Kind() const override { return Backend::kPostgres; }

    std::vector<Row> Query(const std::string& sql, const std::vector<Param>& params) override {
        Result result = Run(sql, params);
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
    void Script(const std::string& sql) override {
        Result result(PQexec(m_pConn, sql.c_str()), PQclear);
        Check(result.get());
    }
    void BeginWrite() override { Script("BEGIN"); }
    void Commit() override { Script("COMMIT"); }
    void Rollback() override {
        if (PQtransactionStatus(m_pConn) != PQTRANS_IDLE) Script("ROLLBACK");
    }

private:
    using Result = std::unique_ptr<PGresult, void (*)(PGresult*)>;

    void Check(PGresult* pResult) {
        ExecStatusType status = PQresultStatus(pResult);
        if (status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK) return;
        const char* pMessage = pResult != nullptr ? PQresultErrorMessage(pResult) : PQerrorMessage(m_pConn);
        throw DbError(
            Trimmed(pMessage != nullptr && pMessage[0] != '\0' ? pMessage : PQerrorMessage(m_pConn)));
    }

    Result Run(const std::string& sql, const std::vector<Param>& params) {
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
        Result result(PQexecParams(m_pConn, sql.c_str(), static_cast<int>(params.size()), nullptr,
                                   values.data(), nullptr, nullptr, 0),
                      PQclear);
        Check(result.get());
        return result;
    }

    PGconn* m_pConn;
};

void QuietNotices(void*, const char*) {}

std::unique_ptr<Db> OpenPostgres(const std::string& url, std::string* pError) {
    PGconn* pConn = PQconnectdb(url.c_str());
    if (pConn == nullptr || PQstatus(pConn) != CONNECTION_OK) {
        *pError = "cannot connect to the PostgreSQL inventory: " +
                  Trimmed(pConn != nullptr ? PQerrorMessage(pConn) : "out of memory");
        PQfinish(pConn);
        return nullptr;
    }
    PQsetNoticeProcessor(pConn, QuietNotices, nullptr);
    auto db = std::make_unique<PostgresDb>(pConn);
    try {
        db->Script("SET TIME ZONE 'UTC'");
    } catch (const DbError& e) {
        *pError = e.what();
        return nullptr;
    }
    return db;
}

std::unique_ptr<Db> OpenSqlite(const std::string& path, std::string* pError) {
    if (path.empty()) {
        *pError = "no SQLite file named";
        return nullptr;
    }
    // Created here with mode 0600, before SQLite opens it: its journal and
    // WAL files take the same mode.
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd >= 0) {
        close(fd);
    } else if (errno != EEXIST) {
        *pError = "cannot create " + path + ": " + strerror(errno);
        return nullptr;
    }
    struct stat st;
    if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
        *pError = path + " is not a regular file";
        return nullptr;
    }
    if ((st.st_mode & 077) != 0) {
        char mode[8];
        snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(st.st_mode & 07777));
        *pError = "inventory " + path + " can be read by group or others (mode " + mode + "): chmod 600 it";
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
    auto db = std::make_unique<SqliteDb>(pDb);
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
