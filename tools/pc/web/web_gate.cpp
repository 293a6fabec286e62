/*
 * Stands in front of the page's server with one thread: an epoll loop takes the clients, holds
 * each until its request head is whole, then opens a loopback connection to the server behind and
 * passes bytes both ways. A connection is first in `heads` and, once proxied, in `answers`; byFd
 * finds it from either of its sockets. File descriptors are counted against a budget, and
 * unfinished heads are given up to stay inside it. Start prepares the sockets before the thread
 * exists and Stop closes them after it has ended.
 */
#include "web_gate.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <errno.h>
#include <netdb.h>
#include <netinet/in.h>
#include <string.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <list>
#include <map>
#include <vector>

namespace zz::pc::web {

namespace {

using Clock = std::chrono::steady_clock;

// Answer bytes held for a client that reads slowly, and request bytes for
// the server behind: past it the other side is no longer read.
constexpr size_t kHeld = 256 * 1024;
// Both the longest sleep of the loop and the spacing of Expire, so a deadline may be noticed about
// this much late.
constexpr int kTickMs = 100;
constexpr size_t kReadChunk = 16 * 1024;

size_t OpenFiles() {
    size_t n = 0;
    if (DIR* pDir = opendir("/proc/self/fd")) {
        while (readdir(pDir) != nullptr) n++;
        closedir(pDir);
    }
    return n > 2 ? n - 2 : 0;  // "." and ".."
}

// Where the head ends (past its empty line); 0 while it has not.
size_t HeadEnd(const std::string& text) {
    // Lines ended by a bare newline are taken too. "GET / HTTP/1.1" followed by two CRLFs has the
    // pair at 14 and gives 18, the offset of the first byte after the head.
    size_t crlf = text.find("\r\n\r\n");
    if (crlf != std::string::npos) return crlf + 4;
    size_t lf = text.find("\n\n");
    return lf == std::string::npos ? 0 : lf + 2;
}

bool StartsWithNoCase(const std::string& text, size_t at, const char* lead) {
    for (size_t i = 0; lead[i] != '\0'; ++i)
        if (at + i >= text.size() || tolower(static_cast<unsigned char>(text[at + i])) != lead[i])
            return false;
    return true;
}

// The head as the server behind gets it: one request a connection (the
// next one of a client comes through the door again).
std::string Forwarded(const std::string& head) {
    // Goes line by line, drops the client's Connection lines and puts one "Connection: close"
    // before the empty line. The first line is the request itself and is copied untested. Without
    // the close the server could keep the connection for a second request, whose head the door
    // would pass on without looking at it.
    std::string out;
    size_t at = 0;
    bool first = true;
    while (at < head.size()) {
        size_t end = head.find('\n', at);
        end = end == std::string::npos ? head.size() : end + 1;
        bool blank = end - at <= 2 && (head[at] == '\r' || head[at] == '\n');
        if (blank) {
            out += "Connection: close\r\n";
            out.append(head, at, end - at);
        } else if (first || !StartsWithNoCase(head, at, "connection:")) {
            out.append(head, at, end - at);
        }
        first = false;
        at = end;
    }
    return out;
}

}  // namespace

size_t RaiseOpenFileLimit() {
    struct rlimit limit {};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0) return 1024;
    if (limit.rlim_cur < limit.rlim_max) {
        struct rlimit raised = limit;
        raised.rlim_cur = limit.rlim_max;
        if (setrlimit(RLIMIT_NOFILE, &raised) == 0) limit = raised;
    }
    return static_cast<size_t>(limit.rlim_cur);
}

// Made in Accept and deleted in Close. Until `proxying` is set it has one socket and stands in
// Loop::heads; after that it has two and stands in Loop::answers. Close goes by the flag to know
// which list to take it from.
struct GateConnection {
    int client = -1, backend = -1;
    bool proxying = false, stream = false, connected = false, backendEof = false;
    std::string in;   // the head so far; then what goes to the server behind
    std::string out;  // what goes to the client
    std::string peer;
    Clock::time_point deadline;
    std::list<GateConnection*>::iterator waiting;  // in Loop::heads while its head comes
};

struct WebGate::Loop {
    GateOptions options;
    int listenFd = -1, epollFd = -1, wakeFd = -1, backendPort = 0;
    size_t budget = 0, used = 0;  // file descriptors the door may hold, and holds
    std::map<int, GateConnection*> byFd;
    std::list<GateConnection*> heads;  // unfinished heads, oldest first
    std::list<GateConnection*> answers;
    std::map<std::string, size_t> headsByPeer;
    bool acceptPaused = false;
    // Atomic because other threads use these: Stop sets the flag, and the two counts are read
    // through WebGate.
    std::atomic<bool> stop{false};
    std::atomic<size_t> connections{0}, dropped{0};

    // Level-triggered: what a handler leaves unread or unwritten is reported again, so a handler
    // may do one read or write and return.
    void Watch(int fd, uint32_t events, bool add) {
        epoll_event event{};
        event.events = events;
        event.data.fd = fd;
        epoll_ctl(epollFd, add ? EPOLL_CTL_ADD : EPOLL_CTL_MOD, fd, &event);
    }

    // Works out what to wait for from the buffers, so it has to run after they change. A full
    // buffer stops the reading of the side that fills it. Writability is asked for only with bytes
    // to send, since an idle socket is mostly writable and would spin the loop; the backend is the
    // exception until connected, as that is how a finished connect shows.
    void Interest(GateConnection* c) {
        uint32_t client = 0;
        if (!c->proxying || c->in.size() < kHeld) client |= EPOLLIN;
        if (!c->out.empty()) client |= EPOLLOUT;
        Watch(c->client, client, false);
        if (c->backend < 0) return;
        uint32_t backend = 0;
        if (!c->backendEof && c->out.size() < kHeld) backend |= EPOLLIN;
        if (!c->connected || !c->in.empty()) backend |= EPOLLOUT;
        Watch(c->backend, backend, false);
    }

    // Has to come before `proxying` is set, or it does nothing and the list keeps the entry. An
    // address is removed at 0, so that the map does not grow with each client ever seen.
    void Unwait(GateConnection* c) {
        if (c->proxying) return;
        heads.erase(c->waiting);
        if (--headsByPeer[c->peer] == 0) headsByPeer.erase(c->peer);
    }

    // Frees `c`, so callers return at once and do not touch it again. Taking its sockets out of
    // byFd lets Run pass over events already fetched for them. A proxied connection gives back 3
    // descriptors: the client, the backend and the server's end of it.
    void Close(GateConnection* c, bool unfinished) {
        if (!c->proxying)
            Unwait(c);
        else
            answers.remove(c);
        for (int fd : {c->client, c->backend}) {
            if (fd < 0) continue;
            byFd.erase(fd);
            close(fd);
        }
        used -= c->backend >= 0 ? 3 : 1;
        if (unfinished) dropped++;
        connections--;
        delete c;
    }

    // A short answer from the door itself, then the connection is closed.
    void Reply(GateConnection* c, const char* status, const char* reason, const char* extra = "") {
        // Sent once without waiting; what the socket does not take is lost. `reason` goes into the
        // JSON unescaped, so it must hold no quotes, and `extra` has to end its own lines.
        std::string body = std::string("{\"error\":\"") + reason + "\"}";
        std::string text = std::string("HTTP/1.1 ") + status + "\r\nContent-Type: application/json\r\n" +
                           extra + "Content-Length: " + std::to_string(body.size()) +
                           "\r\nConnection: close\r\n\r\n" + body;
        (void)!send(c->client, text.data(), text.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        Close(c, true);
    }

    // Makes room for `fds` more: the oldest unfinished heads go first.
    bool Room(size_t fds, GateConnection* keep) {
        // With a budget of 100, 99 used and 2 asked for, one head is closed and 98 + 2 fits.
        // Running answers are not given up; when no head but `keep`, the connection asking, is
        // left, the call fails.
        while (used + fds > budget) {
            auto oldest = heads.begin();
            if (oldest != heads.end() && *oldest == keep) ++oldest;
            if (oldest == heads.end()) return false;
            Close(*oldest, true);
        }
        return true;
    }

    void Accept() {
        for (;;) {
            sockaddr_storage address{};
            socklen_t size = sizeof address;
            int fd =
                accept4(listenFd, reinterpret_cast<sockaddr*>(&address), &size, SOCK_NONBLOCK | SOCK_CLOEXEC);
            if (fd < 0) {
                if (errno == EMFILE || errno == ENFILE) {
                    // Out of descriptors after all: give up an unfinished
                    // head, or stop taking connections for a tick.
                    if (!heads.empty()) {
                        Close(heads.front(), true);
                        continue;
                    }
                    // The clients still waiting keep the listening socket readable, so the loop
                    // would spin on it; Expire turns it on again.
                    acceptPaused = true;
                    Watch(listenFd, 0, false);
                }
                return;
            }
            if (!Room(1, nullptr)) {
                close(fd);
                dropped++;
                continue;
            }
            char text[INET6_ADDRSTRLEN] = "";
            if (address.ss_family == AF_INET)
                inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in*>(&address)->sin_addr, text, sizeof text);
            else if (address.ss_family == AF_INET6)
                inet_ntop(AF_INET6, &reinterpret_cast<sockaddr_in6*>(&address)->sin6_addr, text, sizeof text);
            // A client past its share loses its oldest unfinished head.
            if (headsByPeer[text] >= options.perClient) {
                for (GateConnection* c : heads)
                    if (c->peer == text) {
                        // Leaving the loop right after is needed, as Close has erased the list
                        // entry it stands on.
                        Close(c, true);
                        break;
                    }
            }
            GateConnection* c = new GateConnection;
            c->client = fd;
            c->peer = text;
            c->deadline = Clock::now() + options.headDeadline;
            // Every head gets the same time and joins at the end, so the list is in order of
            // deadline too, which Expire relies on.
            c->waiting = heads.insert(heads.end(), c);
            headsByPeer[c->peer]++;
            byFd[fd] = c;
            used++;
            connections++;
            Watch(fd, EPOLLIN, true);
        }
    }

    // What can fail comes before Unwait, so that Reply still closes `c` as an unfinished head
    // holding one descriptor.
    void Proxy(GateConnection* c, size_t headEnd) {
        if (!Room(2, c))
            return Reply(c, "503 Service Unavailable", "too many connections", "Retry-After: 2\r\n");
        const std::string head = c->in.substr(0, headEnd);
        size_t path = head.find(' ');
        // The 12 characters include the blank after the path, so "/api/events?x" counts as an
        // ordinary request with a deadline.
        c->stream = path != std::string::npos && head.compare(path + 1, 12, "/api/events ") == 0;
        int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        if (fd < 0) return Reply(c, "503 Service Unavailable", "too many connections", "Retry-After: 2\r\n");
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<uint16_t>(backendPort));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // A non-blocking connect normally reports EINPROGRESS; Backend learns later how it ended.
        if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 && errno != EINPROGRESS) {
            close(fd);
            return Reply(c, "503 Service Unavailable", "the page is not served", "Retry-After: 2\r\n");
        }
        Unwait(c);
        c->proxying = true;
        answers.push_back(c);
        c->backend = fd;
        used += 2;  // and the server's end of it
        byFd[fd] = c;
        c->in = Forwarded(head) + c->in.substr(headEnd);
        c->deadline = c->stream ? Clock::time_point::max() : Clock::now() + options.answerDeadline;
        Watch(fd, EPOLLOUT, true);
        Interest(c);
    }

    void FromClient(GateConnection* c) {
        char buffer[kReadChunk];
        ssize_t n = recv(c->client, buffer, sizeof buffer, 0);
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) return;
        // 0 means the client has closed its side, which ends the connection even while an answer
        // is under way; it counts as dropped only if its head was not yet whole.
        if (n <= 0) return Close(c, !c->proxying);
        c->in.append(buffer, static_cast<size_t>(n));
        if (c->proxying) return Interest(c);
        // Refused as it is read: nothing past the limit is kept.
        size_t end = HeadEnd(
            c->in.size() > options.maxHeadBytes + 4 ? c->in.substr(0, options.maxHeadBytes + 4) : c->in);
        // With a limit of 8192 the end is looked for in the first 8196 bytes, and 8193 bytes
        // without one are refused.
        if (end == 0 && c->in.size() > options.maxHeadBytes)
            return Reply(c, "431 Request Header Fields Too Large", "request headers too large");
        if (end != 0) Proxy(c, end);
    }

    void ToClient(GateConnection* c) {
        // MSG_NOSIGNAL turns a write to a closed client into an error instead of a SIGPIPE, which
        // by default ends the process.
        ssize_t n = send(c->client, c->out.data(), c->out.size(), MSG_NOSIGNAL);
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) return;
        if (n < 0) return Close(c, false);
        c->out.erase(0, static_cast<size_t>(n));
        if (c->backendEof && c->out.empty()) return Close(c, false);
        Interest(c);
    }

    void Backend(GateConnection* c, uint32_t events) {
        if (!c->connected && (events & (EPOLLOUT | EPOLLERR | EPOLLHUP))) {
            int error = 0;
            socklen_t size = sizeof error;
            getsockopt(c->backend, SOL_SOCKET, SO_ERROR, &error, &size);
            if (error != 0)
                return Reply(c, "503 Service Unavailable", "the page is not served", "Retry-After: 2\r\n");
            c->connected = true;
        }
        if (c->connected && !c->in.empty() && (events & EPOLLOUT)) {
            ssize_t n = send(c->backend, c->in.data(), c->in.size(), MSG_NOSIGNAL);
            if (n > 0) c->in.erase(0, static_cast<size_t>(n));
        }
        if (events & (EPOLLIN | EPOLLHUP | EPOLLERR)) {
            char buffer[kReadChunk];
            ssize_t n = recv(c->backend, buffer, sizeof buffer, 0);
            if (n > 0) {
                c->out.append(buffer, static_cast<size_t>(n));
            } else if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) {
                // The rest of the answer may still wait in `out`; then ToClient closes the
                // connection once it is sent.
                c->backendEof = true;
                if (c->out.empty()) return Close(c, false);
            }
        }
        Interest(c);
    }

    void Expire() {
        const auto now = Clock::now();
        // Oldest first, so the first one still in time ends the walk; Reply removes the front,
        // which moves it on. Answers are in no such order, as streams have no deadline, and are
        // all looked at.
        while (!heads.empty() && heads.front()->deadline <= now)
            Reply(heads.front(), "408 Request Timeout", "the request did not come in time");
        for (auto it = answers.begin(); it != answers.end();) {
            // Stepped on before Close, which erases this entry from the list.
            GateConnection* c = *it++;
            if (c->deadline <= now) Close(c, false);
        }
        if (acceptPaused) {
            acceptPaused = false;
            Watch(listenFd, EPOLLIN, false);
        }
    }

    void Run() {
        std::vector<epoll_event> events(256);
        auto nextTick = Clock::now();
        while (!stop) {
            int n = epoll_wait(epollFd, events.data(), static_cast<int>(events.size()), kTickMs);
            for (int i = 0; i < n; ++i) {
                const int fd = events[i].data.fd;
                if (fd == listenFd) {
                    Accept();
                    continue;
                }
                // Left unread: only Stop writes to it, after setting the flag that ends the loop.
                if (fd == wakeFd) continue;
                auto it = byFd.find(fd);
                if (it == byFd.end()) continue;  // closed by an earlier event of this round
                GateConnection* c = it->second;
                const uint32_t e = events[i].events;
                if (fd == c->backend) {
                    Backend(c, e);
                } else if (e & EPOLLOUT) {
                    ToClient(c);
                } else if (e & (EPOLLIN | EPOLLHUP | EPOLLERR)) {
                    FromClient(c);
                }
                // A client readable and writable at once: the read comes next round.
            }
            if (Clock::now() >= nextTick) {
                Expire();
                nextTick = Clock::now() + std::chrono::milliseconds(kTickMs);
            }
        }
        while (!byFd.empty()) Close(byFd.begin()->second, false);
    }
};

WebGate::WebGate(GateOptions options) : m_options(options), m_loop(std::make_unique<Loop>()) {
    m_loop->options = options;
}

WebGate::~WebGate() { Stop(); }

bool WebGate::Start(const std::string& address, int port, int backendPort, std::string* pError) {
    Loop& loop = *m_loop;
    loop.backendPort = backendPort;
    const size_t limit = RaiseOpenFileLimit();
    const size_t open = OpenFiles();
    // With a limit of 1024, 10 open and 64 reserved the budget is 950. The comparison also keeps
    // the unsigned subtraction from wrapping; when too little is left the budget is 8.
    loop.budget = limit > open + m_options.reserveFds + 8 ? limit - open - m_options.reserveFds : 8;
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
    addrinfo* pFound = nullptr;
    const std::string service = std::to_string(port);
    if (getaddrinfo(address.c_str(), service.c_str(), &hints, &pFound) != 0 || pFound == nullptr) {
        *pError = "cannot serve the page on " + address + ":" + service + ": no such address";
        return false;
    }
    loop.listenFd = socket(pFound->ai_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    int yes = 1;
    if (loop.listenFd >= 0) setsockopt(loop.listenFd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    const bool listening = loop.listenFd >= 0 &&
                           bind(loop.listenFd, pFound->ai_addr, pFound->ai_addrlen) == 0 &&
                           listen(loop.listenFd, SOMAXCONN) == 0;
    freeaddrinfo(pFound);
    if (!listening) {
        *pError = "cannot serve the page on " + address + ":" + service + ": " + strerror(errno);
        if (loop.listenFd >= 0) close(loop.listenFd);
        loop.listenFd = -1;
        return false;
    }
    sockaddr_storage bound{};
    socklen_t size = sizeof bound;
    // Asked of the socket, since with port 0 the system chooses one.
    getsockname(loop.listenFd, reinterpret_cast<sockaddr*>(&bound), &size);
    m_port = ntohs(bound.ss_family == AF_INET6 ? reinterpret_cast<sockaddr_in6*>(&bound)->sin6_port
                                               : reinterpret_cast<sockaddr_in*>(&bound)->sin_port);
    loop.epollFd = epoll_create1(EPOLL_CLOEXEC);
    loop.wakeFd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    loop.Watch(loop.listenFd, EPOLLIN, true);
    loop.Watch(loop.wakeFd, EPOLLIN, true);
    m_thread = std::thread([&loop] { loop.Run(); });
    return true;
}

// The flag is set before the write, so the woken loop sees it; without the write it could sleep on
// for a tick. A call before Start, or a second one, finds no thread and returns. The descriptors
// are closed after the join because the loop uses them to its end.
void WebGate::Stop() {
    Loop& loop = *m_loop;
    if (!m_thread.joinable()) return;
    loop.stop = true;
    uint64_t one = 1;
    (void)!write(loop.wakeFd, &one, sizeof one);
    m_thread.join();
    for (int* pFd : {&loop.listenFd, &loop.epollFd, &loop.wakeFd}) {
        if (*pFd >= 0) close(*pFd);
        *pFd = -1;
    }
}

size_t WebGate::Connections() const { return m_loop->connections; }
size_t WebGate::Dropped() const { return m_loop->dropped; }

}  // namespace zz::pc::web
