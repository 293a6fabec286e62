// The web's reads of the database, each with a deadline. A few connections,
// each on a thread of its own, take the reads in turn: one slow read holds
// one connection, never every request, and a request whose read has not
// ended by its deadline is answered "database unavailable" at once while
// the read is left to its thread (a frozen server holds that thread, not
// the page). Nothing of the connection (host, port, the driver's text) is
// ever in an answer: the reason is logged once and the answer is fixed.
#ifndef ZUZUZIZEZAZ_WEB_DB_H
#define ZUZUZIZEZAZ_WEB_DB_H

#include <stddef.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "inv_db.h"
#include "inventory.h"

namespace zz::pc::web {

using inventory::WithDbTimeouts;

// The fixed text of every answer about a database that could not be read.
extern const char kDatabaseUnavailable[];

class DbReader {
public:
    // `url` is opened with the actor `actor` on first use and again after
    // it failed; `connections` reads at most run at once, `queue` more may
    // wait for one.
    DbReader(std::string url, std::string actor, size_t connections, size_t queue,
             std::chrono::milliseconds deadline);
    ~DbReader();
    DbReader(const DbReader&) = delete;
    DbReader& operator=(const DbReader&) = delete;

    using Work = std::function<bool(inventory::Inventory&, std::string* pError)>;
    // Runs `work` on a connection; false with kDatabaseUnavailable when it
    // failed, did not end within the deadline, or too many wait already.
    // `work` may run after this returned false (it was late): it must hold
    // nothing of the caller's by reference.
    bool Run(Work work);

    // Reads now running past their callers' deadlines: what a test sees.
    size_t Late() const;

    struct Job;
    struct Shared;

private:
    const size_t m_queueLimit;
    const std::chrono::milliseconds m_deadline;
    // Shared with the threads: one held by a frozen server outlives the reader.
    std::shared_ptr<Shared> m_shared;
    std::vector<std::thread> m_threads;  // joined when they end in time, else let go
};

}  // namespace zz::pc::web

#endif
