// set_mac: the address goes to the TV's middleware; a status block follows.
#include <ctype.h>

#include "pc_session.h"
#include "pc_session_parts.h"

namespace zz::pc {

namespace {

const char kSetMacPrefix[] = "set_mac ";
constexpr size_t kMaxMacChars = 24;

}  // namespace

bool ValidMacText(const std::string& mac, std::string* pError) {
    if (mac.empty() || mac.size() > kMaxMacChars) {
        *pError = "a MAC address text has 1 to " + std::to_string(kMaxMacChars) + " characters";
        return false;
    }
    for (unsigned char c : mac) {
        if (!isgraph(c)) {
            *pError = "the MAC address text holds a blank or control character";
            return false;
        }
    }
    return true;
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
    if (result.outcome == Outcome::kOk)
        Emit(EventKind::kAnswer, "(the address went to the TV; its set_mac answer always reads KER)");
    return result;
}

}  // namespace zz::pc
