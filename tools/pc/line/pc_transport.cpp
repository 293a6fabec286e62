#include "pc_transport.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <linux/serial.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>

#include "pc_protocol.h"
#include "pc_telnet.h"

namespace zz::pc {

namespace {

struct BaudRow {
    unsigned baud;
    speed_t speed;
};

constexpr BaudRow kBauds[] = {
    {1200, B1200},     {2400, B2400},     {4800, B4800},       {9600, B9600},       {19200, B19200},
    {38400, B38400},   {57600, B57600},   {115200, B115200},   {230400, B230400},   {460800, B460800},
    {500000, B500000}, {921600, B921600}, {1000000, B1000000}, {2000000, B2000000},
};

const BaudRow* FindBaud(unsigned baud) {
    for (const BaudRow& row : kBauds) {
        if (row.baud == baud) return &row;
    }
    return nullptr;
}

int PollTimeoutMs(uint64_t timeoutUs) {
    uint64_t ms = (timeoutUs + 999) / 1000;
    return ms > 60000 ? 60000 : static_cast<int>(ms);
}

// Whether a port server refused the port: it closed the connection soon
// after it was made, having sent nothing or a short text (ser2net's "Port
// already in use", "Port disabled"). A line that carried a TV carries more,
// and a server closes an idle connection only after a long time.
class RefusalWatch {
public:
    RefusalWatch() : m_openedUs(MonotonicUs()) {}

    void Saw(const uint8_t* pBytes, size_t n) {
        m_count += n;
        if (m_seen.size() < kMaxRefusalBytes)
            m_seen.append(reinterpret_cast<const char*>(pBytes),
                          std::min(n, kMaxRefusalBytes - m_seen.size()));
    }

    // The server closed or reset the connection.
    void Closed() {
        if (m_closedUs == 0) m_closedUs = MonotonicUs();
    }

    // The refusal, once the server has closed the connection; empty while
    // it is open or when it was no refusal.
    std::string Refusal() const {
        if (m_closedUs == 0 || m_count > kMaxRefusalBytes || m_closedUs - m_openedUs > kRefusalWithinUs)
            return std::string();
        const size_t start = m_seen.find_first_not_of(" \t\r\n");
        if (start == std::string::npos)
            return "the port is busy: the port server closed the connection at once";
        const size_t end = m_seen.find_last_not_of(" \t\r\n");
        return "the port is busy: the port server said \"" +
               Printable(m_seen.substr(start, end - start + 1)) + "\" and closed the connection";
    }

private:
    static constexpr size_t kMaxRefusalBytes = 256;
    // A server refuses at once; this allows for a loaded machine on either
    // side, and is far below the idle time after which a server may close.
    static constexpr uint64_t kRefusalWithinUs = 10000000;
    uint64_t m_openedUs;
    uint64_t m_closedUs = 0;
    size_t m_count = 0;
    std::string m_seen;
};

// A file descriptor that carries the line both ways.
class FdTransport : public Transport {
public:
    // A socket is written without SIGPIPE: a server that hangs up is a
    // failed line, not the end of the program. A raw socket's bytes are the
    // TV's or its port server's: they are watched for a refusal.
    enum class Kind { kDevice, kRawSocket, kTelnetSocket };
    FdTransport(int fd, std::string description, Kind kind = Kind::kDevice,
                std::string settings = std::string())
        : m_fd(fd),
          m_description(std::move(description)),
          m_socket(kind != Kind::kDevice),
          m_watched(kind == Kind::kRawSocket),
          m_settings(std::move(settings)) {}
    ~FdTransport() override { close(m_fd); }

    bool Write(const uint8_t* pBytes, size_t n) override {
        size_t done = 0;
        while (done < n) {
            ssize_t written = m_socket ? send(m_fd, pBytes + done, n - done, MSG_NOSIGNAL)
                                       : write(m_fd, pBytes + done, n - done);
            if (written > 0) {
                done += static_cast<size_t>(written);
                continue;
            }
            if (written < 0 && errno != EAGAIN && errno != EINTR) return WriteFailed();
            struct pollfd pfd = {m_fd, POLLOUT, 0};
            if (poll(&pfd, 1, 5000) <= 0) return WriteFailed();
        }
        return true;
    }

    long Read(uint8_t* pBuffer, size_t size, uint64_t timeoutUs) override {
        struct pollfd pfd = {m_fd, POLLIN, 0};
        int ready = poll(&pfd, 1, PollTimeoutMs(timeoutUs));
        if (ready < 0) return errno == EINTR ? 0 : -1;
        if (ready == 0) return 0;
        ssize_t n = read(m_fd, pBuffer, size);
        if (n > 0) {
            if (m_watched) m_watch.Saw(pBuffer, static_cast<size_t>(n));
            return static_cast<long>(n);
        }
        if (n < 0 && (errno == EAGAIN || errno == EINTR)) return 0;
        // A server that closes with our bytes unread resets the connection.
        if (m_socket && (n == 0 || errno == ECONNRESET)) PeerEnded();
        return -1;
    }

    // The other end closed or reset the connection.
    bool PeerClosed() const { return m_peerClosed; }

    // After a failed write, what a raw socket's server sent before it
    // closed is read out, so that Refusal can tell why: a write can fail
    // (the server's reset) before a read has seen its end of file.
    bool WriteFailed() {
        if (m_socket && (errno == EPIPE || errno == ECONNRESET)) PeerEnded();
        uint8_t rest[4096];
        for (int i = 0; m_watched && i < 64 && Read(rest, sizeof rest, 0) > 0; ++i) {
        }
        return false;
    }

    uint64_t NowUs() override { return MonotonicUs(); }
    std::string Describe() const override { return m_description; }
    std::string Settings() const override { return m_settings; }
    std::string Refusal() const override { return m_watched ? m_watch.Refusal() : std::string(); }

private:
    void PeerEnded() {
        m_peerClosed = true;
        m_watch.Closed();
    }

    int m_fd;
    std::string m_description;
    bool m_socket;
    bool m_watched;
    std::string m_settings;
    RefusalWatch m_watch;
    bool m_peerClosed = false;
};

// Unix98 pseudo-terminal slaves have these major numbers.
constexpr unsigned kPtyFirstMajor = 136;
constexpr unsigned kPtyLastMajor = 143;

// The timer in ms, or -1 when the file cannot be read.
int ReadLatencyTimer(const std::string& path) {
    std::ifstream in(path);
    int ms = -1;
    if (!(in >> ms) || ms < 0) return -1;
    return ms;
}

std::unique_ptr<Transport> OpenSerial(const std::string& path, unsigned baud, std::string* pError,
                                      int* pErrno) {
    const BaudRow* pBaud = FindBaud(baud);
    if (pBaud == nullptr) {
        *pError = "unsupported baud rate " + std::to_string(baud);
        *pErrno = EINVAL;
        return nullptr;
    }
    int fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        *pErrno = errno;
        *pError = "cannot open " + path + ": " + strerror(errno);
        return nullptr;
    }
    struct termios tio;
    if (tcgetattr(fd, &tio) != 0) {
        *pErrno = errno;
        *pError = path + " is not a terminal: " + strerror(errno);
        close(fd);
        return nullptr;
    }
    // Raw bytes, 8 data bits, no parity, one stop bit, no flow control.
    cfmakeraw(&tio);
    tio.c_cflag &= ~static_cast<tcflag_t>(PARENB | CSTOPB | CSIZE | CRTSCTS);
    tio.c_cflag |= CS8 | CLOCAL | CREAD;
    tio.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | IXANY);
    tio.c_cc[VMIN] = 0;
    tio.c_cc[VTIME] = 0;
    cfsetispeed(&tio, pBaud->speed);
    cfsetospeed(&tio, pBaud->speed);
    if (tcsetattr(fd, TCSANOW, &tio) != 0) {
        *pErrno = errno;
        *pError = "cannot configure " + path + ": " + strerror(errno);
        close(fd);
        return nullptr;
    }
    return std::unique_ptr<Transport>(new FdTransport(fd, path + " at " + std::to_string(baud) + " baud 8N1",
                                                      FdTransport::Kind::kDevice, RequestLowLatency(fd)));
}

// Resolves HOST:PORT (HOST may be an IPv6 address in brackets); the
// addresses, or null with a reason. `scheme` names the port form in messages.
struct addrinfo* ResolveHostPort(const std::string& address, const std::string& scheme, std::string* pError,
                                 int* pErrno) {
    size_t colon = address.rfind(':');
    if (colon == std::string::npos || colon == 0 || colon + 1 == address.size()) {
        *pError = "a network port is " + scheme + "HOST:PORT, not " + scheme + address;
        *pErrno = EINVAL;
        return nullptr;
    }
    std::string host = address.substr(0, colon);
    std::string service = address.substr(colon + 1);
    if (host.size() > 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
    struct addrinfo hints;
    memset(&hints, 0, sizeof hints);
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    struct addrinfo* pList = nullptr;
    int rc = getaddrinfo(host.c_str(), service.c_str(), &hints, &pList);
    if (rc != 0) {
        *pError = "cannot resolve " + address + ": " + gai_strerror(rc);
        *pErrno = rc == EAI_SYSTEM ? errno : EHOSTUNREACH;
        return nullptr;
    }
    return pList;
}

// Connects to HOST:PORT; the socket, or -1 with a reason.
int ConnectTcp(const std::string& address, const std::string& scheme, std::string* pError, int* pErrno) {
    struct addrinfo* pList = ResolveHostPort(address, scheme, pError, pErrno);
    if (pList == nullptr) return -1;
    int fd = -1;
    std::string lastError = "no address";
    int lastErrno = EADDRNOTAVAIL;
    for (struct addrinfo* p = pList; p != nullptr && fd < 0; p = p->ai_next) {
        fd = socket(p->ai_family, p->ai_socktype | SOCK_CLOEXEC, p->ai_protocol);
        if (fd < 0) continue;
        if (connect(fd, p->ai_addr, p->ai_addrlen) != 0) {
            lastErrno = errno;
            lastError = strerror(errno);
            close(fd);
            fd = -1;
        }
    }
    freeaddrinfo(pList);
    if (fd < 0) {
        *pError = "cannot connect to " + address + ": " + lastError;
        *pErrno = lastErrno;
        return -1;
    }
    // Every request is small and waits for its answer: send it at once.
    int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
    return fd;
}

const char kTcpScheme[] = "tcp:";
const char kRfc2217Scheme[] = "rfc2217://";

std::unique_ptr<Transport> OpenTcp(const std::string& address, std::string* pError, int* pErrno) {
    int fd = ConnectTcp(address, kTcpScheme, pError, pErrno);
    if (fd < 0) return nullptr;
    return std::unique_ptr<Transport>(
        new FdTransport(fd, kTcpScheme + address, FdTransport::Kind::kRawSocket));
}

// The longest the port server may take to agree to the settings.
constexpr uint64_t kNegotiationUs = 5000000;
// Data kept from the time before the settings were agreed (the newest
// bytes): a bound against a server that floods the connection meanwhile.
constexpr size_t kMaxEarlyDataBytes = 1 << 20;

// A serial port behind a telnet server with com-port control (RFC 2217):
// data goes through the telnet codec, and the server's commands, which may
// come at any time, are answered on the way.
class Rfc2217Transport : public Transport {
public:
    Rfc2217Transport(int fd, std::string description, uint32_t baud)
        : m_socket(fd, std::move(description), FdTransport::Kind::kTelnetSocket), m_client(baud) {}

    // Sets the port up; false with a reason when the server does not agree
    // in time. Data that arrives meanwhile is kept for Read.
    bool Negotiate(std::string* pError) {
        std::string opening = m_client.Opening();
        if (!SendRaw(opening)) return ConnectionFailed(pError);
        uint64_t deadline = NowUs() + kNegotiationUs;
        while (!m_client.Ready()) {
            if (!m_client.Failure().empty()) return Failed(m_client.Failure(), pError);
            uint64_t now = NowUs();
            if (now >= deadline) return Failed("the port server did not confirm the line settings", pError);
            if (Fill(deadline - now) < 0) return ConnectionFailed(pError);
            if (m_pending.size() > kMaxEarlyDataBytes)
                m_pending.erase(0, m_pending.size() - kMaxEarlyDataBytes);
        }
        return true;
    }

    bool Write(const uint8_t* pBytes, size_t n) override { return SendRaw(telnet::Escape(pBytes, n)); }

    long Read(uint8_t* pBuffer, size_t size, uint64_t timeoutUs) override {
        uint64_t deadline = NowUs() + timeoutUs;
        while (m_pending.empty()) {
            uint64_t now = NowUs();
            long got = Fill(now >= deadline ? 0 : deadline - now);
            if (got < 0) return -1;
            if (got == 0) return 0;
        }
        size_t n = m_pending.size() < size ? m_pending.size() : size;
        memcpy(pBuffer, m_pending.data(), n);
        m_pending.erase(0, n);
        return static_cast<long>(n);
    }

    uint64_t NowUs() override { return m_socket.NowUs(); }
    std::string Describe() const override { return m_socket.Describe(); }
    std::string Refusal() const override { return m_watch.Refusal(); }
    // The server refused the port while the settings were agreed.
    bool Refused() const { return m_refused; }

private:
    // A failed send reads out what the server sent before it closed (a
    // send can fail, on the server's reset, before a read has seen its end
    // of file), answering nothing more, so that Refusal can tell why.
    bool SendRaw(const std::string& bytes) {
        if (m_sendFailed) return false;
        if (m_socket.Write(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size())) return true;
        m_sendFailed = true;
        for (int i = 0; i < 64 && Fill(0) > 0; ++i) {
        }
        return false;
    }

    bool Failed(const std::string& reason, std::string* pError) {
        *pError = Describe() + ": " + reason;
        return false;
    }

    // The connection failed while the settings were agreed: refused, when
    // the server sent no more than a refusal.
    bool ConnectionFailed(std::string* pError) {
        m_refused = !Refusal().empty();
        return Failed(m_refused ? Refusal() : "the connection failed", pError);
    }

    // One read from the server: its data added to m_pending, its commands
    // answered. 1 when something arrived, 0 when the time ran out, -1 when
    // the connection failed.
    long Fill(uint64_t timeoutUs) {
        uint8_t raw[4096];
        long n = m_socket.Read(raw, sizeof raw, timeoutUs);
        if (m_socket.PeerClosed()) m_watch.Closed();
        if (n <= 0) return n;
        std::string reply;
        const size_t before = m_pending.size();
        m_client.Receive(raw, static_cast<size_t>(n), &m_pending, &reply);
        m_watch.Saw(reinterpret_cast<const uint8_t*>(m_pending.data()) + before, m_pending.size() - before);
        if (!reply.empty() && !m_sendFailed && !SendRaw(reply)) return -1;
        return 1;
    }

    FdTransport m_socket;
    telnet::Rfc2217Client m_client;
    std::string m_pending;
    RefusalWatch m_watch;  // the data among the server's bytes
    bool m_refused = false;
    bool m_sendFailed = false;
};

std::unique_ptr<Transport> OpenRfc2217(const std::string& address, unsigned baud, std::string* pError,
                                       int* pErrno) {
    int fd = ConnectTcp(address, kRfc2217Scheme, pError, pErrno);
    if (fd < 0) return nullptr;
    std::unique_ptr<Rfc2217Transport> transport(new Rfc2217Transport(
        fd, kRfc2217Scheme + address + " at " + std::to_string(baud) + " baud 8N1", baud));
    if (!transport->Negotiate(pError)) {
        *pErrno = transport->Refused() ? EBUSY : ECONNABORTED;
        return nullptr;
    }
    return transport;
}

}  // namespace

bool IsSupportedBaud(unsigned baud) { return FindBaud(baud) != nullptr; }

std::string LatencyTimerFile(const std::string& sysRoot, unsigned devMajor, unsigned devMinor) {
    // /sys/dev/char/MAJ:MIN leads to the tty; its "device" link to the USB
    // serial port, which holds latency_timer (ftdi_sio), or whose parent does.
    const std::string tty =
        sysRoot + "/dev/char/" + std::to_string(devMajor) + ":" + std::to_string(devMinor) + "/device";
    char resolved[PATH_MAX];
    if (realpath(tty.c_str(), resolved) == nullptr) return std::string();
    const std::string device = resolved;
    for (const std::string& candidate : {device + "/latency_timer", device + "/../latency_timer"}) {
        if (access(candidate.c_str(), R_OK) == 0 && realpath(candidate.c_str(), resolved) != nullptr)
            return resolved;
    }
    return std::string();
}

std::string RequestLowLatency(int fd) {
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISCHR(st.st_mode))
        return "no low-latency setting on this device: not a character device";
    const std::string timerFile = LatencyTimerFile("/sys", major(st.st_rdev), minor(st.st_rdev));
    const int before = timerFile.empty() ? -1 : ReadLatencyTimer(timerFile);
    std::string text;
    struct serial_struct serial;
    memset(&serial, 0, sizeof serial);
    if (ioctl(fd, TIOCGSERIAL, &serial) != 0) {
        const unsigned devMajor = major(st.st_rdev);
        if (devMajor >= kPtyFirstMajor && devMajor <= kPtyLastMajor)
            return "no low-latency setting on this device: a pseudo-terminal";
        text = std::string("no low-latency setting on this device: ") + strerror(errno);
    } else if ((serial.flags & ASYNC_LOW_LATENCY) != 0) {
        text = "low latency already set";
    } else {
        serial.flags |= ASYNC_LOW_LATENCY;
        text = ioctl(fd, TIOCSSERIAL, &serial) == 0 ? "low latency set"
                                                    : std::string("low latency not set: ") + strerror(errno);
    }
    if (timerFile.empty()) return text + "; no latency timer in sysfs";
    const int after = ReadLatencyTimer(timerFile);
    text += "; latency timer ";
    if (before < 0) return text + "unreadable (" + timerFile + ")";
    text += std::to_string(before) + " ms";
    if (after >= 0 && after != before) text += ", now " + std::to_string(after) + " ms";
    return text + " (" + timerFile + ")";
}

uint64_t MonotonicUs() {
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<uint64_t>(ts.tv_sec) * 1000000u + static_cast<uint64_t>(ts.tv_nsec) / 1000u;
}

bool PortIdentity(const std::string& port, std::vector<std::string>* pIds, std::string* pError) {
    pIds->clear();
    int ignored = 0;
    std::string address;
    const char* pScheme = nullptr;
    if (port.compare(0, sizeof kTcpScheme - 1, kTcpScheme) == 0) {
        pScheme = kTcpScheme;
    } else if (port.compare(0, sizeof kRfc2217Scheme - 1, kRfc2217Scheme) == 0) {
        pScheme = kRfc2217Scheme;
    }
    if (pScheme != nullptr) {
        // Raw and telnet access to one address and port are the same
        // terminal server connection, so the scheme is not part of it.
        struct addrinfo* pList = ResolveHostPort(port.substr(strlen(pScheme)), pScheme, pError, &ignored);
        if (pList == nullptr) return false;
        for (struct addrinfo* p = pList; p != nullptr; p = p->ai_next) {
            char host[NI_MAXHOST], service[NI_MAXSERV];
            // An IPv4 address written as IPv6 (::ffff:127.0.0.1) reaches the
            // same socket as the address itself: it is named as that.
            struct sockaddr_in mapped;
            const struct sockaddr* pAddress = p->ai_addr;
            socklen_t addressSize = p->ai_addrlen;
            if (p->ai_family == AF_INET6) {
                const struct sockaddr_in6* pV6 = reinterpret_cast<const struct sockaddr_in6*>(p->ai_addr);
                if (IN6_IS_ADDR_V4MAPPED(&pV6->sin6_addr)) {
                    memset(&mapped, 0, sizeof mapped);
                    mapped.sin_family = AF_INET;
                    mapped.sin_port = pV6->sin6_port;
                    memcpy(&mapped.sin_addr, &pV6->sin6_addr.s6_addr[12], sizeof mapped.sin_addr);
                    pAddress = reinterpret_cast<const struct sockaddr*>(&mapped);
                    addressSize = sizeof mapped;
                }
            }
            if (getnameinfo(pAddress, addressSize, host, sizeof host, service, sizeof service,
                            NI_NUMERICHOST | NI_NUMERICSERV) == 0) {
                pIds->push_back(std::string("net ") + host + " port " + service);
            }
        }
        freeaddrinfo(pList);
        return !pIds->empty();
    }
    // stat follows links, so every name of a device gives its own number.
    struct stat st;
    if (stat(port.c_str(), &st) != 0) {
        *pError = "cannot open " + port + ": " + strerror(errno);
        return false;
    }
    if (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode)) {
        pIds->push_back("device " + std::to_string(major(st.st_rdev)) + ":" +
                        std::to_string(minor(st.st_rdev)));
    } else {
        pIds->push_back("file " + std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino));
    }
    return true;
}

std::unique_ptr<Transport> OpenTransport(const std::string& port, unsigned baud, std::string* pError,
                                         int* pErrno) {
    int ignored = 0;
    if (pErrno == nullptr) pErrno = &ignored;
    *pErrno = 0;
    if (port.compare(0, sizeof kTcpScheme - 1, kTcpScheme) == 0)
        return OpenTcp(port.substr(sizeof kTcpScheme - 1), pError, pErrno);
    if (port.compare(0, sizeof kRfc2217Scheme - 1, kRfc2217Scheme) == 0)
        return OpenRfc2217(port.substr(sizeof kRfc2217Scheme - 1), baud, pError, pErrno);
    return OpenSerial(port, baud, pError, pErrno);
}

}  // namespace zz::pc
