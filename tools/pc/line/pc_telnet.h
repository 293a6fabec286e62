// A serial port served over telnet with the com-port control option (RFC
// 2217), as ser2net's telnet(rfc2217) accepter and labgrid's exporter offer
// it: the telnet codec (0xFF is the command byte and is doubled in data, in
// both directions) and the client's side of the option negotiation that sets
// the port's baud rate and 8N1.
#ifndef ZUZUZIZEZAZ_PC_TELNET_H
#define ZUZUZIZEZAZ_PC_TELNET_H

#include <stddef.h>
#include <stdint.h>

#include <bitset>
#include <string>
#include <vector>

namespace zz::pc::telnet {

// Telnet command bytes.
constexpr uint8_t kIac = 0xFF;
constexpr uint8_t kDont = 0xFE;
constexpr uint8_t kDo = 0xFD;
constexpr uint8_t kWont = 0xFC;
constexpr uint8_t kWill = 0xFB;
constexpr uint8_t kSb = 0xFA;
constexpr uint8_t kSe = 0xF0;

// Telnet options.
constexpr uint8_t kBinary = 0;
constexpr uint8_t kEcho = 1;
constexpr uint8_t kSuppressGoAhead = 3;
constexpr uint8_t kComPort = 44;

// Com-port option commands the client sends; the server answers each with
// the same code plus kServerOffset.
constexpr uint8_t kSignature = 0;
constexpr uint8_t kSetBaudRate = 1;
constexpr uint8_t kSetDataSize = 2;
constexpr uint8_t kSetParity = 3;
constexpr uint8_t kSetStopSize = 4;
constexpr uint8_t kSetControl = 5;
constexpr uint8_t kServerOffset = 100;
// Values of the 8N1 settings and of "no flow control".
constexpr uint8_t kDataSize8 = 8;
constexpr uint8_t kParityNone = 1;
constexpr uint8_t kStopSize1 = 1;
constexpr uint8_t kControlNoFlow = 1;

// The longest subnegotiation kept; longer ones are cut (the com-port
// answers the client looks at carry at most four bytes).
constexpr size_t kMaxSubnegotiationBytes = 64;

// Data bytes as telnet carries them: each 0xFF doubled.
std::string Escape(const uint8_t* pBytes, size_t n);
inline std::string Escape(const std::string& bytes) {
    return Escape(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
}

// One telnet command received.
struct Event {
    enum Kind {
        kNegotiation,     // `verb` (WILL, WONT, DO, DONT) for `option`
        kSubnegotiation,  // `option` with its `payload` (escapes removed)
        kCommand,         // any other command byte (NOP, AYT, GA, ...) in `verb`
    };
    Kind kind;
    uint8_t verb;
    uint8_t option;
    std::string payload;
    bool operator==(const Event& other) const {
        return kind == other.kind && verb == other.verb && option == other.option && payload == other.payload;
    }
};

// Splits what the server sends into data and telnet commands. A command
// may be split across calls: its start is kept until the rest arrives.
class Decoder {
public:
    void Feed(const uint8_t* pBytes, size_t n, std::string* pData, std::vector<Event>* pEvents);

private:
    enum class State { kData, kIac, kOption, kSubOption, kSub, kSubIac };
    void EndSubnegotiation(std::vector<Event>* pEvents);

    State m_state = State::kData;
    uint8_t m_verb = 0;
    Event m_sub{Event::kSubnegotiation, kSb, 0, std::string()};
};

// The client's side of a telnet connection to an RFC 2217 port: asks for
// binary transmission both ways and for com-port control, sets the baud
// rate and 8N1 once the server agrees, answers the server's option requests
// (refusing what it does not support, without ever answering an answer)
// and checks the settings the server reports back.
class Rfc2217Client {
public:
    explicit Rfc2217Client(uint32_t baud);
    // What the client sends first, right after connecting.
    std::string Opening();
    // Takes bytes from the server: appends the data among them to `pData`
    // and the bytes to send back to `pReply`.
    void Receive(const uint8_t* pBytes, size_t n, std::string* pData, std::string* pReply);
    // The server has confirmed the baud rate, data size, parity and stop size.
    bool Ready() const;
    // Why the port cannot be used as asked (empty while all is well).
    const std::string& Failure() const { return m_failure; }

private:
    struct Side {
        std::bitset<256> on;     // option in effect
        std::bitset<256> asked;  // the client asked and waits for the answer
    };
    void Negotiate(uint8_t verb, uint8_t option, std::string* pReply);
    void ComPortAnswer(const std::string& payload, std::string* pReply);
    void Fail(const std::string& reason);

    uint32_t m_baud;
    Decoder m_decoder;
    Side m_local;   // options the client performs (WILL / WONT)
    Side m_remote;  // options the server performs (DO / DONT)
    bool m_settingsSent = false;
    bool m_baudConfirmed = false;
    bool m_dataSizeConfirmed = false;
    bool m_parityConfirmed = false;
    bool m_stopSizeConfirmed = false;
    std::string m_failure;
};

}  // namespace zz::pc::telnet

#endif
