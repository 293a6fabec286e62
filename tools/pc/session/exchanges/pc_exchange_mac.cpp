// set_mac: the address goes to the TV's middleware; a status block follows.
#include <ctype.h>

#include "pc_session.h"
#include "pc_session_parts.h"

namespace zz::pc {

namespace {

const char kSetMacPrefix[] = "set_mac ";
// "00:1A:2B:00:00:00": six pairs of hexadecimal digits, a colon between pairs.
constexpr size_t kMacPairs = 6;
constexpr size_t kMacChars = 3 * kMacPairs - 1;

}  // namespace

bool ValidMacText(const std::string& mac, std::string* pError) {
    bool valid = mac.size() == kMacChars;
    for (size_t i = 0; valid && i < mac.size(); ++i)
        valid = i % 3 == 2 ? mac[i] == ':' : isxdigit(static_cast<unsigned char>(mac[i])) != 0;
    if (!valid) {
        *pError = "\"" + Printable(mac) +
                  "\" is not a MAC address: six pairs of hexadecimal digits separated by \":\", like "
                  "00:1A:2B:00:00:00";
    }
    return valid;
}

Result Session::SetMacExchange(const std::string& mac) {
    std::string error;
    if (!ValidMacText(mac, &error)) return Fail(Outcome::kUsage, error);
    Result sent = SendTextCommand(kSetMacPrefix + mac, m_timing.answerUs);
    if (sent.outcome != Outcome::kOk) return sent;
    // The TV hands the address to its middleware and then answers the line
    // like an AT command of type 0 and subtype 0, which no suite serves:
    // with the failure status. That block is its only confirmation.
    AnswerBlock block;
    Result result = AwaitBlock("", parts::Announcement("0,0"), &block);
    if (result.outcome == Outcome::kOk) {
        Reach(Reached::kHandedOver);
        Emit(EventKind::kAnswer, "(the address went to the TV; its set_mac answer always reads KER)");
    }
    return result;
}

}  // namespace zz::pc
