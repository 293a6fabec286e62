// Helpers the parts of the session share: the texts the client sends and
// the small formatting of times and bytes in its event texts.
#ifndef ZUZUZIZEZAZ_PC_SESSION_PARTS_H
#define ZUZUZIZEZAZ_PC_SESSION_PARTS_H

#include <stddef.h>
#include <stdint.h>

#include <string>

namespace zz::pc::parts {

constexpr char kAtPrefix[] = "at+wtest=";
constexpr char kReadPrefix[] = "read ";
// Numbers of the line check's probes: six digits, never a line the TV's
// HEX line check takes.
constexpr unsigned kProbeFirst = 100000;
constexpr unsigned kProbeSpan = 900000;
// Time the TV's loop is given to take a line on its own before the next
// is sent behind it: a line arriving in the same read would join it.
constexpr uint64_t kSettleUs = 50000;

// "2.5 s".
std::string Seconds(uint64_t us);
// Wire time of `bytes` at `baud` (0 when the baud rate is not known).
uint64_t WireUs(size_t bytes, unsigned baud);
// "======== FLUSH COMMAND T SUBTYPE S " as the TV prints it for fields
// whose type and subtype fit its conversion.
std::string Announcement(const std::string& fields);

}  // namespace zz::pc::parts

#endif
