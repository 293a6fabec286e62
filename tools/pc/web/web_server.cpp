#include "web_server.h"

#include <arpa/inet.h>
#include <httplib.h>
#include <stdio.h>
#include <sys/socket.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <nlohmann/json.hpp>
#include <thread>

#include "inv_records.h"
#include "inventory.h"
#include "pc_program.h"
#include "web_assets.h"
#include "web_db.h"
#include "web_events.h"
#include "web_gate.h"
#include "web_json.h"
#include "web_measure.h"
#include "web_pareto.h"
#include "web_query.h"

namespace zz::pc::web {

namespace {

using json = nlohmann::json;

// The page runs only its own scripts and styles and talks only to its
// station: a value that slipped through as markup still runs nothing.
const char kSecurityPolicy[] =
    "default-src 'none'; script-src 'self'; style-src 'self'; img-src 'self'; connect-src 'self'; "
    "base-uri 'none'; form-action 'none'; frame-ancestors 'none'";

// Requests carry no body: a client that sends one is refused past this.
constexpr size_t kMaxPayload = 1024;
constexpr time_t kReadTimeoutSeconds = 5;
constexpr time_t kWriteTimeoutSeconds = 5;
constexpr time_t kKeepAliveSeconds = 2;
// Worker threads besides those the event streams hold.
constexpr size_t kRequestThreads = 32;
constexpr auto kStreamWait = std::chrono::milliseconds(500);
// What a 503 asks the browser to wait before it asks again.
const char kRetryStreamsSeconds[] = "2";
const char kRetryDatabaseSeconds[] = "5";
// Reads waiting for a database connection past those running; more are refused.
constexpr size_t kDbQueue = 64;
// The request line httplib takes (past it 414), besides the headers.
constexpr size_t kMaxRequestLine = 8 * 1024;
// Debian's httplib listens with a backlog of 5: browsers that connect at
// once past it wait a second for their SYN to be sent again.
constexpr int kListenBacklog = 128;

// Error reasons can hold bytes that are not UTF-8; they are replaced, where the default handler
// would throw.
std::string Dump(const json& value) { return value.dump(-1, ' ', false, json::error_handler_t::replace); }

// Marked no-store because these answers show a changing state, and a cached copy would show an old
// one.
void SendJson(httplib::Response& res, int status, const std::string& body) {
    res.status = status;
    res.set_header("Cache-Control", "no-store");
    res.set_content(body, "application/json");
}

void SendError(httplib::Response& res, int status, const std::string& reason) {
    SendJson(res, status, Dump(json{{"error", reason}}));
}

void SendUnavailable(httplib::Response& res, const char* reason, const char* retryAfter) {
    res.set_header("Retry-After", retryAfter);
    SendError(res, 503, reason);
}

double NowMs() {
    return std::chrono::duration<double, std::milli>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

}  // namespace

bool IsLoopback(const std::string& address) {
    if (address == "localhost" || address == "::1") return true;
    in_addr v4{};
    return inet_pton(AF_INET, address.c_str(), &v4) == 1 && (ntohl(v4.s_addr) >> 24) == 127;
}

bool HostAllowed(const std::string& hostHeader, const WebOptions& options) {
    std::string host = hostHeader;
    if (!host.empty() && host.front() == '[') {
        size_t end = host.find(']');
        if (end == std::string::npos) return false;
        host = host.substr(1, end - 1);
    } else if (size_t colon = host.find(':'); colon != std::string::npos) {
        host = host.substr(0, colon);
    }
    for (char& c : host) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
    if (!host.empty() && host.back() == '.') host.pop_back();
    if (host.empty()) return false;
    // A name that DNS could make point anywhere must be one this server was
    // started for; an address in digits names the machine itself.
    in_addr v4{};
    in6_addr v6{};
    if (inet_pton(AF_INET, host.c_str(), &v4) == 1 || inet_pton(AF_INET6, host.c_str(), &v6) == 1)
        return true;
    if (host == "localhost" || host == options.address) return true;
    for (const std::string& name : options.hosts) {
        std::string lower = name;
        for (char& c : lower) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
        if (host == lower) return true;
    }
    return false;
}

bool ParseHttpAddress(const std::string& text, WebOptions* pOptions, std::string* pError) {
    // The last colon, since an IPv6 address has colons of its own: "[::1]:8080" splits into
    // "[::1]" and "8080".
    size_t colon = text.rfind(':');
    if (colon == std::string::npos) {
        *pError = "--http takes ADDR:PORT, e.g. 127.0.0.1:8080";
        return false;
    }
    std::string address = text.substr(0, colon), port = text.substr(colon + 1);
    // The brackets belong to the notation only; binding takes the bare address.
    if (address.size() >= 2 && address.front() == '[' && address.back() == ']')
        address = address.substr(1, address.size() - 2);
    // ":8080" sets the port alone and takes the default address.
    if (address.empty()) address = WebOptions().address;
    long value = -1;
    // Checking for digits first refuses signs and spaces, which strtol would accept, and five
    // digits cannot overflow a long. "99999" passes here and fails the range check below.
    if (!port.empty() && port.size() <= 5 && port.find_first_not_of("0123456789") == std::string::npos)
        value = strtol(port.c_str(), nullptr, 10);
    if (value < 0 || value > 65535) {
        *pError = "--http: the port is a number from 0 to 65535";
        return false;
    }
    pOptions->address = address;
    // Port 0 is allowed and makes Start take any free port. Both fields are set only after all
    // checks, so a refused text changes nothing.
    pOptions->port = static_cast<int>(value);
    return true;
}

struct WebServer::Impl {
    Impl(Board& b, std::string url, WebOptions o)
        : board(b),
          dbUrl(std::move(url)),
          options(std::move(o)),
          hub(b, options.streamQueue, options.streamBatch) {
        if (!dbUrl.empty())
            db = std::make_unique<DbReader>(
                WithDbTimeouts(dbUrl, options.dbConnectSeconds, options.dbStatementMs), "web",
                options.dbConnections, kDbQueue, DbDeadline());
    }

    // A read that neither connects nor answers within its timeouts (the
    // server frozen, its packets lost) is given up a second past them.
    std::chrono::milliseconds DbDeadline() const {
        return std::chrono::milliseconds(std::max(options.dbConnectSeconds * 1000, options.dbStatementMs) +
                                         1000);
    }
    std::string HelloJson() const;

    void Routes();
    void Records(const httplib::Request& req, httplib::Response& res);
    // The records a request's query names; null when the answer (an error) is given.
    std::shared_ptr<std::vector<inventory::TvRecord>> FindRecords(const httplib::Request& req,
                                                                  httplib::Response& res);
    void InventoryStatus(httplib::Response& res);
    void Events(httplib::Response& res);
    void Measurements(const httplib::Request& req, httplib::Response& res);
    void RecordsCsv(const httplib::Request& req, httplib::Response& res);
    void Pareto(httplib::Response& res);
    Board& board;
    const std::string dbUrl;
    const WebOptions options;
    EventHub hub;
    httplib::Server server;  // behind the gate, on a port of 127.0.0.1
    std::unique_ptr<WebGate> gate;
    std::thread thread;
    int port = 0;
    int listenFd = -1;
    std::unique_ptr<DbReader> db;
    std::function<Health()> health = [] { return Health(); };
    // Set on a line's page: the Pareto counts the TV records from this time.
    std::function<std::string()> recordsSince;
    Mutex inventoryMutex;  // guards the two below, never held across a read, nor with another lock
    // The last inventory answer: every browser asks after each finished
    // TV, the database is asked at most once an inventoryFresh.
    std::string inventoryAnswer GUARDED_BY(inventoryMutex);
    std::chrono::steady_clock::time_point inventoryAt GUARDED_BY(inventoryMutex);
    // The same for the records' Pareto: every browser asks after each TV.
    std::string paretoAnswer GUARDED_BY(inventoryMutex);
    std::chrono::steady_clock::time_point paretoAt GUARDED_BY(inventoryMutex);
};

std::string WebServer::Impl::HelloJson() const {
    return Dump(json{{"seq", board.Seq()},
                     {"epoch", board.Epoch()},
                     {"atMs", NowMs()},
                     {"heartbeatMs", options.heartbeat.count()},
                     {"health", json::parse(HealthJson(health()))}});
}

void WebServer::Impl::Routes() {
    server.new_task_queue = [this] { return new httplib::ThreadPool(options.maxStreams + kRequestThreads); };
    // Called for the listening socket only: it keeps httplib's reuse of the
    // address and notes the socket, whose backlog Start() raises.
    server.set_socket_options([this](socket_t fd) {
        int yes = 1;
        setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
        listenFd = fd;
    });
    server.set_read_timeout(kReadTimeoutSeconds, 0);
    server.set_write_timeout(kWriteTimeoutSeconds, 0);
    server.set_keep_alive_timeout(kKeepAliveSeconds);
    server.set_payload_max_length(kMaxPayload);
    // httplib itself refuses a request line past 8 KiB (414) and a header
    // line past 8 KiB (400); this adds a bound on all headers together and
    // turns away every method but GET and HEAD.
    server.set_pre_routing_handler([this](const httplib::Request& req, httplib::Response& res) {
        if (!HostAllowed(req.get_header_value("Host"), options)) {
            SendError(res, 421, "unknown host name; the server answers to its address and localhost");
            return httplib::Server::HandlerResponse::Handled;
        }
        if (req.method != "GET" && req.method != "HEAD") {
            res.set_header("Allow", "GET, HEAD");
            SendError(res, 405, "the page is read-only: GET and HEAD only");
            return httplib::Server::HandlerResponse::Handled;
        }
        size_t bytes = 0;
        for (const auto& header : req.headers) bytes += header.first.size() + header.second.size() + 4;
        if (bytes > options.maxHeaderBytes) {
            SendError(res, 431, "request headers too large");
            return httplib::Server::HandlerResponse::Handled;
        }
        return httplib::Server::HandlerResponse::Unhandled;
    });
    server.set_post_routing_handler([](const httplib::Request&, httplib::Response& res) {
        res.set_header("X-Content-Type-Options", "nosniff");
        res.set_header("Content-Security-Policy", kSecurityPolicy);
        res.set_header("Referrer-Policy", "no-referrer");
    });

    server.Get("/api/fixtures", [this](const httplib::Request&, httplib::Response& res) {
        SendJson(res, 200, BoardJson(board, health()));
    });
    server.Get("/api/records",
               [this](const httplib::Request& req, httplib::Response& res) { Records(req, res); });
    server.Get("/api/records\\.csv",
               [this](const httplib::Request& req, httplib::Response& res) { RecordsCsv(req, res); });
    server.Get("/api/pareto", [this](const httplib::Request&, httplib::Response& res) { Pareto(res); });
    server.Get("/api/measurements",
               [this](const httplib::Request& req, httplib::Response& res) { Measurements(req, res); });
    server.Get("/api/inventory",
               [this](const httplib::Request&, httplib::Response& res) { InventoryStatus(res); });
    server.Get("/api/events", [this](const httplib::Request&, httplib::Response& res) { Events(res); });
    server.Get("/api/.*",
               [](const httplib::Request&, httplib::Response& res) { SendError(res, 404, "no such API"); });
    server.Get("/.*", [](const httplib::Request& req, httplib::Response& res) {
        const Asset* asset = FindAsset(req.path);
        if (asset == nullptr) {
            res.status = 404;
            res.set_content("not found\n", "text/plain");
            return;
        }
        res.set_header("Cache-Control", "no-cache");
        res.set_content(reinterpret_cast<const char*>(asset->data), asset->size, asset->contentType);
    });
}

std::shared_ptr<std::vector<inventory::TvRecord>> WebServer::Impl::FindRecords(const httplib::Request& req,
                                                                               httplib::Response& res) {
    inventory::RecordQuery query;
    std::string reason;
    if (!ParseRecordsQuery(req.params, &query, &reason)) {
        SendError(res, 400, reason);
        return nullptr;
    }
    if (!db) {
        SendError(res, 503, "this station has no database (--db)");
        return nullptr;
    }
    // Shared with the read: it may end after this answer was given up.
    auto found = std::make_shared<std::vector<inventory::TvRecord>>();
    if (!db->Run([query, found](inventory::Inventory& inventory, std::string* pError) {
            return inventory::Records(&inventory).Show(query, found.get(), pError);
        })) {
        SendUnavailable(res, kDatabaseUnavailable, kRetryDatabaseSeconds);
        return nullptr;
    }
    return found;
}

void WebServer::Impl::Records(const httplib::Request& req, httplib::Response& res) {
    if (auto found = FindRecords(req, res)) SendJson(res, 200, inventory::RecordsJson(*found));
}

void WebServer::Impl::RecordsCsv(const httplib::Request& req, httplib::Response& res) {
    auto found = FindRecords(req, res);
    if (!found) return;
    res.set_header("Cache-Control", "no-store");
    res.set_header("Content-Disposition", "attachment; filename=\"records.csv\"");
    res.set_content(inventory::RecordsCsv(*found), "text/csv; charset=utf-8");
}

void WebServer::Impl::Pareto(httplib::Response& res) {
    // A station counts the TVs of its own board, a line the records.
    if (!recordsSince) return SendJson(res, 200, ParetoJson(board.Pareto()));
    if (!db) return SendError(res, 503, "this station has no database (--db)");
    const auto now = std::chrono::steady_clock::now();
    {
        Lock lock(inventoryMutex);
        if (!paretoAnswer.empty() && now - paretoAt < options.inventoryFresh)
            return SendJson(res, 200, paretoAnswer);
    }
    auto found = std::make_shared<std::vector<inventory::TvRecord>>();
    if (!db->Run([since = recordsSince(), found](inventory::Inventory& inventory, std::string* pError) {
            return inventory::Records(&inventory).Since(since, found.get(), pError);
        }))
        return SendUnavailable(res, kDatabaseUnavailable, kRetryDatabaseSeconds);
    const std::string answer = ParetoJson(ParetoOfRecords(*found));
    {
        Lock lock(inventoryMutex);
        paretoAnswer = answer;
        paretoAt = now;
    }
    SendJson(res, 200, answer);
}

void WebServer::Impl::Measurements(const httplib::Request& req, httplib::Response& res) {
    std::string since, reason;
    if (!ParseMeasurementsQuery(req.params, &since, &reason)) return SendError(res, 400, reason);
    if (!db) return SendError(res, 503, "this station has no database (--db)");
    // Shared with the read: it may end after this answer was given up.
    auto found = std::make_shared<std::vector<inventory::TvRecord>>();
    if (!db->Run([since, found](inventory::Inventory& inventory, std::string* pError) {
            return inventory::Records(&inventory).Since(since, found.get(), pError);
        }))
        return SendUnavailable(res, kDatabaseUnavailable, kRetryDatabaseSeconds);
    SendJson(res, 200, MeasurementsJson(*found, options.cpkWarning));
}

void WebServer::Impl::InventoryStatus(httplib::Response& res) {
    if (!db) return SendError(res, 503, "this station has no database (--db)");
    const auto now = std::chrono::steady_clock::now();
    {
        Lock lock(inventoryMutex);
        if (!inventoryAnswer.empty() && now - inventoryAt < options.inventoryFresh)
            return SendJson(res, 200, inventoryAnswer);
    }
    auto counts = std::make_shared<inventory::StatusCounts>();
    if (!db->Run([counts](inventory::Inventory& inventory, std::string* pError) {
            return inventory.Status(counts.get(), pError);
        }))
        return SendUnavailable(res, kDatabaseUnavailable, kRetryDatabaseSeconds);
    json kinds = json::array();
    for (const std::string& kind : inventory::AllKinds()) {
        auto it = counts->find(kind);
        if (it == counts->end()) continue;
        json states = json::object();
        int64_t total = 0;
        for (inventory::State state : inventory::AllStates()) {
            auto n = it->second.find(state);
            int64_t count = n == it->second.end() ? 0 : n->second;
            states[inventory::StateName(state)] = count;
            total += count;
        }
        if (total == 0) continue;
        int64_t free = states[inventory::StateName(inventory::State::kFree)].get<int64_t>();
        int64_t inDoubt = states[inventory::StateName(inventory::State::kInDoubt)].get<int64_t>();
        kinds.push_back({{"kind", kind},
                         {"states", states},
                         {"total", total},
                         {"low", free < options.lowWater},
                         {"empty", free == 0},
                         {"inDoubt", inDoubt > 0}});
    }
    std::string answer = Dump(json{{"lowWater", options.lowWater}, {"kinds", kinds}});
    {
        Lock lock(inventoryMutex);
        inventoryAnswer = answer;
        inventoryAt = now;
    }
    SendJson(res, 200, answer);
}

void WebServer::Impl::Events(httplib::Response& res) {
    std::shared_ptr<EventHub::Stream> stream = hub.Open(options.maxStreams);
    if (!stream) return SendUnavailable(res, "too many event streams open", kRetryStreamsSeconds);
    res.set_header("Cache-Control", "no-store");
    res.set_header("X-Accel-Buffering", "no");
    auto started = std::make_shared<bool>(false);
    auto lastBeat = std::make_shared<std::chrono::steady_clock::time_point>(std::chrono::steady_clock::now());
    res.set_chunked_content_provider(
        "text/event-stream",
        [this, stream, started, lastBeat](size_t, httplib::DataSink& sink) {
            auto write = [&](const std::string& text) { return sink.write(text.data(), text.size()); };
            // The seq and epoch the stream starts after (a page whose state
            // is older or of another epoch reloads), how often a heartbeat
            // comes, and what the board cannot vouch for.
            if (!*started) {
                *started = true;
                *lastBeat = std::chrono::steady_clock::now();
                return write("retry: 2000\nevent: hello\ndata: " + HelloJson() + "\n\n");
            }
            std::string text;
            std::vector<std::shared_ptr<const std::string>> events;
            const auto wait = std::min(std::chrono::duration_cast<std::chrono::milliseconds>(kStreamWait),
                                       options.heartbeat);
            switch (hub.Wait(*stream, wait, &events)) {
                case EventHub::Next::kShutDown:
                    sink.done();
                    return true;
                case EventHub::Next::kReload:
                    text = "event: reload\ndata: {}\n\n";
                    break;
                case EventHub::Next::kIdle:
                    break;
                case EventHub::Next::kEvents:
                    for (const auto& event : events) text += "data: " + *event + "\n\n";
                    break;
            }
            // The heartbeat comes on time even on a busy stream: it carries
            // the health, which no change of the board does.
            if (std::chrono::steady_clock::now() - *lastBeat >= options.heartbeat) {
                *lastBeat = std::chrono::steady_clock::now();
                text += "event: heartbeat\ndata: " + HelloJson() + "\n\n";
            }
            if (text.empty()) return sink.is_writable();
            return write(text);
        },
        [this, stream](bool) { hub.Close(stream); });
}

WebServer::WebServer(Board& board, std::string dbUrl, WebOptions options)
    : m_impl(std::make_unique<Impl>(board, std::move(dbUrl), std::move(options))) {
    // Registered before Start can run, so no connection meets a server without its routes and
    // limits.
    m_impl->Routes();
}

WebServer::~WebServer() { Stop(); }

void WebServer::SetHealth(std::function<Health()> health) { m_impl->health = std::move(health); }
void WebServer::SetRecordsSince(std::function<std::string()> since) {
    m_impl->recordsSince = std::move(since);
}

bool WebServer::Start(std::string* pError) {
    Impl& s = *m_impl;
    // The server itself takes only requests whose head the gate has whole.
    const int backend = s.server.bind_to_any_port("127.0.0.1");
    if (backend <= 0) {
        *pError = "cannot serve the page: no port of 127.0.0.1 for its server";
        return false;
    }
    if (s.listenFd >= 0) listen(s.listenFd, kListenBacklog);
    GateOptions gateOptions;
    gateOptions.maxHeadBytes = s.options.maxHeaderBytes + kMaxRequestLine;
    s.gate = std::make_unique<WebGate>(gateOptions);
    if (!s.gate->Start(s.options.address, s.options.port, backend, pError)) return false;
    s.port = s.gate->Port();
    if (!IsLoopback(s.options.address))
        Complain("the page on " + s.options.address + ":" + std::to_string(s.port) +
                 " is visible to the network");
    s.thread = std::thread([&s] { s.server.listen_after_bind(); });
    // Stop() must find the server listening, or it would wait for ever.
    while (!s.server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return true;
}

// 0 before Start and -1 after a failed bind.
int WebServer::Port() const { return m_impl->port; }

void WebServer::Stop() {
    Impl& s = *m_impl;
    s.hub.ShutDown();
    if (s.gate) s.gate->Stop();
    if (s.thread.joinable()) {
        s.server.stop();
        s.thread.join();
    }
}

size_t WebServer::Streams() const { return m_impl->hub.Streams(); }
size_t WebServer::PeakQueued() const { return m_impl->hub.PeakQueued(); }
uint64_t WebServer::Reloads() const { return m_impl->hub.Reloads(); }

}  // namespace zz::pc::web
