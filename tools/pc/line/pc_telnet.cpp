/*
 * Speaks the client side of Telnet with RFC 2217 serial port control. Received bytes go through
 * Receive, where the decoder splits them into plain data and events; negotiations and com-port
 * answers among those events then update the client's state and append to a reply string, which
 * the caller has to send. Opening makes the first offers, and the server's DO for com-port control
 * triggers the serial settings. Ready turns true once the server has confirmed the baud rate, data
 * size, parity and stop size, and a recorded failure keeps it false.
 */
#include "pc_telnet.h"

namespace zz::pc::telnet {

namespace {

const char kClientSignature[] = "zuzuzizezaz-pc";

void AppendCommand(std::string* pOut, uint8_t verb, uint8_t option) {
    pOut->push_back(static_cast<char>(kIac));
    pOut->push_back(static_cast<char>(verb));
    pOut->push_back(static_cast<char>(option));
}

// IAC SB COM-PORT code value... IAC SE, the value escaped.
void AppendComPort(std::string* pOut, uint8_t code, const std::string& value) {
    pOut->push_back(static_cast<char>(kIac));
    pOut->push_back(static_cast<char>(kSb));
    pOut->push_back(static_cast<char>(kComPort));
    pOut->push_back(static_cast<char>(code));
    *pOut += Escape(value);
    pOut->push_back(static_cast<char>(kIac));
    pOut->push_back(static_cast<char>(kSe));
}

// Most significant byte first, whatever the host's byte order: 115200 is 0x0001C200 and gives 00
// 01 C2 00.
std::string BigEndian32(uint32_t value) {
    std::string bytes(4, '\0');
    for (int i = 0; i < 4; ++i) bytes[static_cast<size_t>(i)] = static_cast<char>(value >> (24 - 8 * i));
    return bytes;
}

// Options this client will turn on for its own side; a DO for another one is answered with WONT.
bool LocalSupported(uint8_t option) {
    return option == kBinary || option == kSuppressGoAhead || option == kComPort;
}

// The server echoing the client's bytes would put them in the answers.
bool RemoteSupported(uint8_t option) {
    return option == kBinary || option == kSuppressGoAhead || option == kComPort;
}

}  // namespace

// Doubles each IAC (0xFF) so the receiver takes it as data and not as the start of a command: 41
// FF 42 becomes 41 FF FF 42. The result can therefore be longer than n.
std::string Escape(const uint8_t* pBytes, size_t n) {
    std::string out;
    out.reserve(n);
    for (size_t i = 0; i < n; ++i) {
        out.push_back(static_cast<char>(pBytes[i]));
        if (pBytes[i] == kIac) out.push_back(static_cast<char>(kIac));
    }
    return out;
}

void Decoder::EndSubnegotiation(std::vector<Event>* pEvents) {
    pEvents->push_back(m_sub);
    m_sub.payload.clear();
}

// A state machine that takes one byte at a time and keeps its place in members, so a command may
// be split between two calls at any byte. Plain data is appended to pData and completed commands
// to pEvents, which means the position of a command within the data is not kept.
void Decoder::Feed(const uint8_t* pBytes, size_t n, std::string* pData, std::vector<Event>* pEvents) {
    for (size_t i = 0; i < n; ++i) {
        uint8_t b = pBytes[i];
        switch (m_state) {
            case State::kData:
                if (b == kIac) {
                    m_state = State::kIac;
                } else {
                    pData->push_back(static_cast<char>(b));
                }
                break;
            case State::kIac:
                // Set first because an escaped IAC and a two-byte command both end here; the
                // branches for an option verb and for SB override it.
                m_state = State::kData;
                if (b == kIac) {
                    pData->push_back(static_cast<char>(kIac));
                } else if (b == kWill || b == kWont || b == kDo || b == kDont) {
                    m_verb = b;
                    m_state = State::kOption;
                } else if (b == kSb) {
                    m_state = State::kSubOption;
                } else {
                    pEvents->push_back(Event{Event::kCommand, b, 0, std::string()});
                }
                break;
            case State::kOption:
                pEvents->push_back(Event{Event::kNegotiation, m_verb, b, std::string()});
                m_state = State::kData;
                break;
            case State::kSubOption:
                m_sub.option = b;
                m_sub.payload.clear();
                m_state = State::kSub;
                break;
            case State::kSub:
                if (b == kIac) {
                    m_state = State::kSubIac;
                } else if (m_sub.payload.size() < kMaxSubnegotiationBytes) {
                    // Bytes beyond the limit are dropped while the state machine still looks for
                    // IAC SE, so an oversized payload is cut short without losing step with the
                    // stream.
                    m_sub.payload.push_back(static_cast<char>(b));
                }
                break;
            case State::kSubIac:
                if (b == kIac) {
                    if (m_sub.payload.size() < kMaxSubnegotiationBytes)
                        m_sub.payload.push_back(static_cast<char>(kIac));
                    m_state = State::kSub;
                } else if (b == kSe) {
                    EndSubnegotiation(pEvents);
                    m_state = State::kData;
                } else {
                    // A command inside a subnegotiation ends it; the command
                    // byte is taken as it would be after IAC.
                    EndSubnegotiation(pEvents);
                    m_state = State::kIac;
                    // Gives the same byte to the kIac state on the next pass. If i is 0 the
                    // unsigned index wraps, and the loop's ++i brings it back to 0.
                    --i;
                }
                break;
        }
    }
}

Rfc2217Client::Rfc2217Client(uint32_t baud) : m_baud(baud) {}

// Marks each offer as asked, so that Negotiate recognises the server's agreement as an answer and
// does not reply to it again.
std::string Rfc2217Client::Opening() {
    std::string out;
    for (uint8_t option : {kComPort, kBinary, kSuppressGoAhead}) {
        AppendCommand(&out, kWill, option);
        m_local.asked.set(option);
    }
    for (uint8_t option : {kBinary, kSuppressGoAhead}) {
        AppendCommand(&out, kDo, option);
        m_remote.asked.set(option);
    }
    return out;
}

void Rfc2217Client::Fail(const std::string& reason) {
    // The first reason is kept, since later ones may just follow from it.
    if (m_failure.empty()) m_failure = reason;
}

void Rfc2217Client::Negotiate(uint8_t verb, uint8_t option, std::string* pReply) {
    // DO and DONT concern this client's side and are answered with WILL or WONT; WILL and WONT
    // concern the server's side and are answered with DO or DONT.
    bool local = verb == kDo || verb == kDont;
    bool enable = verb == kDo || verb == kWill;
    Side& side = local ? m_local : m_remote;
    bool supported = local ? LocalSupported(option) : RemoteSupported(option);
    uint8_t yes = local ? kWill : kDo;
    uint8_t no = local ? kWont : kDont;
    if (enable) {
        if (!supported) {
            AppendCommand(pReply, no, option);
            return;
        }
        if (side.on.test(option)) return;  // already in effect: an answer, or a repeat
        side.on.set(option);
        // Agreement to an offer of ours needs no reply, while a request the server started does.
        // After Opening has sent WILL COM-PORT, a DO COM-PORT just sets the option on; answering
        // it again could start an endless exchange.
        if (!side.asked.test(option)) AppendCommand(pReply, yes, option);
        side.asked.reset(option);
        // The settings wait for the server's DO, because com-port commands mean nothing to it
        // before the option is agreed. The flag keeps them from being sent a second time if the
        // option is turned off and on again.
        if (local && option == kComPort && !m_settingsSent) {
            m_settingsSent = true;
            AppendComPort(pReply, kSetBaudRate, BigEndian32(m_baud));
            AppendComPort(pReply, kSetDataSize, std::string(1, static_cast<char>(kDataSize8)));
            AppendComPort(pReply, kSetParity, std::string(1, static_cast<char>(kParityNone)));
            AppendComPort(pReply, kSetStopSize, std::string(1, static_cast<char>(kStopSize1)));
            AppendComPort(pReply, kSetControl, std::string(1, static_cast<char>(kControlNoFlow)));
        }
        return;
    }
    // Both bits are read before they are cleared, as the reply and the failure check depend on the
    // old values. A refusal of something that was not on gets no reply, which keeps the two ends
    // from answering each other forever.
    bool wasOn = side.on.test(option);
    bool wasAsked = side.asked.test(option);
    side.on.reset(option);
    side.asked.reset(option);
    if (wasOn) AppendCommand(pReply, no, option);
    if (local && option == kComPort && (wasOn || wasAsked))
        Fail("the port server refuses com-port control (RFC 2217)");
}

void Rfc2217Client::ComPortAnswer(const std::string& payload, std::string* pReply) {
    if (payload.empty()) return;
    uint8_t code = static_cast<uint8_t>(payload[0]);
    std::string value = payload.substr(1);
    // A value that is not exactly one byte is ignored: it neither confirms the setting nor fails
    // the connection, so Ready stays false until a proper answer comes.
    auto single = [&](uint8_t want, const char* what, bool* pConfirmed) {
        if (value.size() != 1) return;
        unsigned got = static_cast<uint8_t>(value[0]);
        if (got == want) {
            *pConfirmed = true;
        } else {
            Fail(std::string("the port server set the ") + what + " to " + std::to_string(got) + ", not " +
                 std::to_string(want));
        }
    };
    switch (code) {
        case kServerOffset + kSignature:
            // An empty signature asks for the client's.
            if (value.empty()) AppendComPort(pReply, kSignature, kClientSignature);
            break;
        case kServerOffset + kSetBaudRate: {
            if (value.size() != 4) break;
            uint32_t got = 0;
            // The cast to uint8_t stops a byte such as C2 from being sign-extended where char is
            // signed. For 00 01 C2 00, got goes 0, 1, 0x1C2, 0x1C200, which is 115200.
            for (char c : value) got = (got << 8) | static_cast<uint8_t>(c);
            if (got == m_baud) {
                m_baudConfirmed = true;
            } else {
                Fail("the port server set the baud rate to " + std::to_string(got) + ", not " +
                     std::to_string(m_baud));
            }
            break;
        }
        case kServerOffset + kSetDataSize:
            single(kDataSize8, "data size", &m_dataSizeConfirmed);
            break;
        case kServerOffset + kSetParity:
            single(kParityNone, "parity", &m_parityConfirmed);
            break;
        case kServerOffset + kSetStopSize:
            single(kStopSize1, "stop size", &m_stopSizeConfirmed);
            break;
        default:
            // Flow control, line and modem state notifications: nothing to do.
            break;
    }
}

void Rfc2217Client::Receive(const uint8_t* pBytes, size_t n, std::string* pData, std::string* pReply) {
    std::vector<Event> events;
    m_decoder.Feed(pBytes, n, pData, &events);
    // Events are handled in the order they arrived, so a DO COM-PORT takes effect before the
    // answers that follow it in the same chunk. Plain commands and subnegotiations of other
    // options are ignored.
    for (const Event& event : events) {
        if (event.kind == Event::kNegotiation) {
            Negotiate(event.verb, event.option, pReply);
        } else if (event.kind == Event::kSubnegotiation && event.option == kComPort) {
            ComPortAnswer(event.payload, pReply);
        }
    }
}

bool Rfc2217Client::Ready() const {
    // Flow control is requested too, but its answer is not waited for here.
    return m_failure.empty() && m_local.on.test(kComPort) && m_baudConfirmed && m_dataSizeConfirmed &&
           m_parityConfirmed && m_stopSizeConfirmed;
}

}  // namespace zz::pc::telnet
