// The door of the station's page: one thread that takes every connection
// and holds it, at the cost of a file descriptor and a small buffer, until
// its request head has come whole; only then is the request handed to the
// HTTP server behind it (on a port of 127.0.0.1) and its answer passed
// back. A client that sends slowly or not at all holds no thread of the
// server, whatever its number: its head has a deadline as a whole and a
// size refused as it is read (431), a client address past its share of
// unfinished heads loses its oldest one, and the door keeps a reserve of
// file descriptors for the station's own ports (the oldest unfinished head
// goes first when the reserve would be touched).
#ifndef ZUZUZIZEZAZ_WEB_GATE_H
#define ZUZUZIZEZAZ_WEB_GATE_H

#include <stddef.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>

namespace zz::pc::web {

struct GateOptions {
    size_t maxHeadBytes = 24 * 1024;                  // the request line and every header: past it 431
    std::chrono::milliseconds headDeadline{10000};    // from the connection to its head's end: past it 408
    std::chrono::milliseconds answerDeadline{30000};  // a request that is not an event stream, answered whole
    size_t perClient = 256;                           // unfinished heads one client address may hold
    size_t reserveFds = 128;                          // file descriptors never taken by the door
};

// Raises the soft limit of open files to the hard one (once, for the
// process); the soft limit now.
size_t RaiseOpenFileLimit();

class WebGate {
public:
    explicit WebGate(GateOptions options);
    ~WebGate();
    WebGate(const WebGate&) = delete;
    WebGate& operator=(const WebGate&) = delete;

    // Listens on address:port (0: any free one) and forwards to
    // 127.0.0.1:backendPort; false with the reason.
    bool Start(const std::string& address, int port, int backendPort, std::string* pError);
    int Port() const { return m_port; }
    void Stop();

    // For tests: connections held now, and those closed unfinished (a head
    // late, too large, or dropped for a newer one).
    size_t Connections() const;
    size_t Dropped() const;

    struct Loop;

private:
    const GateOptions m_options;
    int m_port = 0;
    std::unique_ptr<Loop> m_loop;
    std::thread m_thread;
};

}  // namespace zz::pc::web

#endif
