/*
 * Opens plain loopback sockets on which a test sends one request and reads the answer at its own
 * pace. Text read so far stays in the caller's string, so a later wait on the same socket searches
 * that first and then reads on. The caller owns the returned descriptor and closes it.
 */
#include "web_client.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

namespace zz::test::web {

namespace {

// Monotonic, so a change of the system clock cannot stretch or cut a wait.
long long NowMs() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return now.tv_sec * 1000LL + now.tv_nsec / 1000000;
}

}  // namespace

int SendRaw(int port, const std::string& request, int receiveBuffer) {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) return -1;
    // Must come before connect: TCP settles its window scaling during the handshake.
    if (receiveBuffer > 0) setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        send(fd, request.data(), request.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(request.size())) {
        close(fd);
        return -1;
    }
    return fd;
}

bool ReadUntil(int fd, const std::string& wanted, int timeoutMs, std::string* pSeen) {
    return ReadUntilAny(fd, {wanted}, timeoutMs, pSeen) == 0;
}

int ReadUntilAny(int fd, const std::vector<std::string>& wanted, int timeoutMs, std::string* pSeen) {
    long long deadline = NowMs() + timeoutMs;
    for (;;) {
        // Searched before the deadline is checked, so text already seen is found even with no time
        // left. List order decides, not position in the text.
        for (size_t i = 0; i < wanted.size(); ++i)
            if (pSeen->find(wanted[i]) != std::string::npos) return static_cast<int>(i);
        long long left = deadline - NowMs();
        pollfd p{fd, POLLIN, 0};
        if (left <= 0 || poll(&p, 1, static_cast<int>(left)) <= 0) return -1;
        char buffer[4096];
        ssize_t n = read(fd, buffer, sizeof buffer);
        if (n <= 0) return -1;
        pSeen->append(buffer, static_cast<size_t>(n));
    }
}

int OpenStream(int port, int receiveBuffer) {
    return SendRaw(port,
                   "GET /api/events HTTP/1.1\r\nHost: 127.0.0.1\r\nAccept: text/event-stream\r\n"
                   "Accept-Encoding: gzip, deflate, br\r\n\r\n",
                   receiveBuffer);
}

}  // namespace zz::test::web
