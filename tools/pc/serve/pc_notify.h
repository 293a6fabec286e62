// Readiness and state told to the service manager: systemd's notification
// protocol (one datagram of NAME=VALUE lines to the AF_UNIX socket named by
// NOTIFY_SOCKET), written here so that the client needs no libsystemd.
#pragma once

#include <string>

namespace zz::pc {

// Sends `state` ("READY=1", "STOPPING=1", "STATUS=...", lines joined by
// '\n') to $NOTIFY_SOCKET: a path, or an abstract socket given as '@NAME'.
// False when no manager listens (the variable unset) or the send failed;
// the program goes on either way.
bool NotifyServiceManager(const std::string& state);

}  // namespace zz::pc
