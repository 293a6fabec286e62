// The line to the TV: a serial device or pseudo-terminal in raw 8N1 mode,
// or a serial port that a terminal server (such as ser2net) shares on the
// network, over a raw TCP connection or over telnet with com-port control
// (RFC 2217).
#ifndef ZUZUZIZEZAZ_PC_TRANSPORT_H
#define ZUZUZIZEZAZ_PC_TRANSPORT_H

#include <stddef.h>
#include <stdint.h>

#include <memory>
#include <string>
#include <vector>

namespace zz::pc {

class Transport {
public:
    virtual ~Transport() = default;
    // Sends all bytes; false when the line failed.
    virtual bool Write(const uint8_t* pBytes, size_t n) = 0;
    // Waits at most `timeoutUs` for input: the number of bytes read (> 0),
    // 0 when the time ran out, -1 when the line failed or closed.
    virtual long Read(uint8_t* pBuffer, size_t size, uint64_t timeoutUs) = 0;
    // Monotonic clock of the line in microseconds.
    virtual uint64_t NowUs() = 0;
    // What the line is, for messages.
    virtual std::string Describe() const = 0;
    // What opening the line found and set on the device (a serial
    // adapter's latency), for -v and logs; empty when there is nothing to say.
    virtual std::string Settings() const { return std::string(); }
    // Why the line failed, when a port server (ser2net, say) closed the
    // connection soon after it was made, having sent nothing or no more
    // than a short text (its "Port already in use"): it refused the port,
    // busy with another client, rather than losing a line that carried a
    // TV. Empty otherwise, and while the line is open.
    virtual std::string Refusal() const { return std::string(); }
};

constexpr unsigned kDefaultBaud = 115200;

// True when the baud rate is one termios offers.
bool IsSupportedBaud(unsigned baud);

// Opens "tcp:HOST:PORT" (raw), "rfc2217://HOST:PORT" or a device path at
// `baud`, 8N1, no flow control (a raw TCP port keeps the server's settings).
// Null with a reason when that fails, and with the system's error number
// (ENOENT, ECONNREFUSED, ...; EINVAL for a malformed port or baud rate;
// EBUSY when an RFC 2217 server refused the port while the line settings
// were agreed, the reason its Refusal) when `pErrno` is given.
std::unique_ptr<Transport> OpenTransport(const std::string& port, unsigned baud, std::string* pError,
                                         int* pErrno = nullptr);

// What a port reaches, as texts equal for every name of the same line: a
// device's number (links followed), or every address and port a network
// port's host resolves to. Two ports that share a text are one line. False
// with a reason when the port does not exist or its host does not resolve.
bool PortIdentity(const std::string& port, std::vector<std::string>* pIds, std::string* pError);

// On a serial device: asks the driver for low latency (ASYNC_LOW_LATENCY,
// which the common USB serial drivers turn into a 1 ms latency timer) and
// reads the adapter's latency timer from sysfs where it has one; what it
// found and set ("low latency set; latency timer 16 ms, now 1 ms"), or why
// the device has no such setting (a pseudo-terminal, say).
std::string RequestLowLatency(int fd);

// The sysfs file of the latency timer of the USB serial adapter that is
// character device MAJOR:MINOR, under `sysRoot` ("/sys"); empty when it has
// none. Links are followed to the file itself.
std::string LatencyTimerFile(const std::string& sysRoot, unsigned devMajor, unsigned devMinor);

// Microseconds of a monotonic clock.
uint64_t MonotonicUs();

}  // namespace zz::pc

#endif
