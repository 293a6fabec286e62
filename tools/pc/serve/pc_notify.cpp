/*
 * Sends one datagram to the Unix socket that the environment names, with a socket opened and
 * closed inside each call, so nothing is kept between calls.
 */
#include "pc_notify.h"

#include <stddef.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace zz::pc {

bool NotifyServiceManager(const std::string& state) {
    const char* name = getenv("NOTIFY_SOCKET");
    if (name == nullptr || name[0] == '\0') return false;
    sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    const size_t length = strlen(name);
    // A path must be absolute; an abstract name has no terminating NUL.
    if ((name[0] != '/' && name[0] != '@') || length >= sizeof address.sun_path) return false;
    // The NUL after a path comes from the zeroed address; the length check left room for it.
    memcpy(address.sun_path, name, length);
    if (name[0] == '@') address.sun_path[0] = '\0';
    // Every counted byte belongs to an abstract name, so "@ab" counts 3 but "/ab" counts 4, with
    // its NUL.
    const socklen_t size =
        static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + length + (name[0] == '/'));
    const int fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    const ssize_t sent = sendto(fd, state.data(), state.size(), MSG_NOSIGNAL,
                                reinterpret_cast<const sockaddr*>(&address), size);
    close(fd);
    return sent == static_cast<ssize_t>(state.size());
}

}  // namespace zz::pc
