// The station's web page and its JSON API, served from the station itself:
// the board live (tiles, shift counts, TVs per hour, last failures), the TV
// records and the inventory from the database. Read-only: GET and HEAD
// only; nothing on the page or in the API holds a byte of a key image.
#ifndef ZUZUZIZEZAZ_WEB_SERVER_H
#define ZUZUZIZEZAZ_WEB_SERVER_H

#include <stddef.h>
#include <stdint.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "pc_board.h"
#include "web_json.h"

namespace zz::pc::web {

struct WebOptions {
    std::string address = "127.0.0.1";
    int port = 8080;  // 0: any free port (Port() tells which)
    // A kind with fewer free identities than this is shown as running low.
    int64_t lowWater = 100;
    // Event streams open at once; one more is refused with 503.
    size_t maxStreams = 48;
    // Events a stream holds for a browser that does not read; past it the
    // browser is told to reload.
    size_t streamQueue = 256;
    // A stream gathers the changes of this long into one write (0: each
    // at once): far fewer writes on a busy line, for a little delay.
    std::chrono::milliseconds streamBatch{50};
    // An inventory answer younger than this is given again without asking
    // the database (each browser asks after every finished TV).
    std::chrono::milliseconds inventoryFresh{2000};
    // A measurement whose Cpk falls below this is marked on the page.
    double cpkWarning = 1.33;
    // The bytes of all request headers together; past it 431.
    size_t maxHeaderBytes = 16 * 1024;
    // Every stream gets a heartbeat this often, whatever else it carries:
    // a page that has heard nothing for a few of them shows itself stale.
    std::chrono::milliseconds heartbeat{2000};
    // Host names a request may name besides the --http address, localhost
    // and any address written as digits: a page of another name that was
    // made to point at this machine (DNS rebinding) is refused.
    std::vector<std::string> hosts;
    // The database's reads: libpq's connect_timeout, the server's
    // statement_timeout, and the connections the page reads on at once.
    int dbConnectSeconds = 3;
    int dbStatementMs = 3000;
    size_t dbConnections = 4;
};

// Whether a request's Host header (with or without its port) names this
// server: the --http address, localhost, an address in digits, or one of
// `hosts`.
bool HostAllowed(const std::string& hostHeader, const WebOptions& options);

// "127.0.0.1" (any 127.x.y.z), "::1" and "localhost" stay on this machine.
bool IsLoopback(const std::string& address);
// "ADDR:PORT", "[V6]:PORT" or ":PORT" (the default address) into the options.
bool ParseHttpAddress(const std::string& text, WebOptions* pOptions, std::string* pError);

class WebServer {
public:
    // `dbUrl`: where the records and the inventory are read; empty: the
    // page says there is no database.
    WebServer(Board& board, std::string dbUrl, WebOptions options);
    ~WebServer();
    WebServer(const WebServer&) = delete;
    WebServer& operator=(const WebServer&) = delete;

    // Asked for every answer and heartbeat: what the board cannot vouch for
    // (a line's page: its database, silent stations). Set before Start().
    void SetHealth(std::function<Health()> health);
    // A line's page: its failure Pareto counts the TV records that started
    // at or after the time this gives (UTC ISO 8601), read at each answer;
    // unset, it counts the board's own finished TVs. Set before Start().
    void SetRecordsSince(std::function<std::string()> since);

    // Binds and serves on a thread of its own; false with the reason.
    bool Start(std::string* pError);
    int Port() const;
    void Stop();

    // For tests: the event streams open now, the most events one has held
    // and the reloads sent.
    size_t Streams() const;
    size_t PeakQueued() const;
    uint64_t Reloads() const;

    struct Impl;

private:
    std::unique_ptr<Impl> m_impl;
};

}  // namespace zz::pc::web

#endif
