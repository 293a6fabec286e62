// What the web tests use to talk to a WebServer on 127.0.0.1: plain
// requests through httplib's client, and raw sockets for event streams
// (read as far as a test wants, or not at all).
#ifndef ZZ_TESTS_WEB_CLIENT_H
#define ZZ_TESTS_WEB_CLIENT_H

#include <string>
#include <vector>

namespace zz::test::web {

// A connected socket to 127.0.0.1:port that has sent `request` as is; -1
// when it could not connect. `receiveBuffer` > 0 shrinks the socket's
// receive buffer (a browser that stalls fills it sooner).
int SendRaw(int port, const std::string& request, int receiveBuffer = 0);
// Reads from `fd` into *pSeen until it holds `wanted` or `timeoutMs` pass
// without it; true when found.
bool ReadUntil(int fd, const std::string& wanted, int timeoutMs, std::string* pSeen);
// The same for the first of several texts; which one, or -1.
int ReadUntilAny(int fd, const std::vector<std::string>& wanted, int timeoutMs, std::string* pSeen);
// An event stream opened as a browser opens it; -1 when it could not connect.
int OpenStream(int port, int receiveBuffer = 0);

}  // namespace zz::test::web

#endif
