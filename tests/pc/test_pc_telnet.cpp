// The telnet codec and the RFC 2217 client's negotiation, against byte
// sequences written out by hand (as a port server sends and expects them).
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <memory>
#include <random>
#include <thread>

#include "pc_telnet.h"
#include "pc_transport.h"

namespace zz::pc::telnet {

// Events show in failure messages.
void PrintTo(const Event& e, std::ostream* pOut) {
    *pOut << "{kind " << e.kind << " verb " << int(e.verb) << " option " << int(e.option) << " payload "
          << ::testing::PrintToString(e.payload) << "}";
}

}  // namespace zz::pc::telnet

namespace {

using zz::pc::telnet::Decoder;
using zz::pc::telnet::Event;
using zz::pc::telnet::Rfc2217Client;

// Bytes from hexadecimal pairs separated by blanks: "ff fb 2c".
std::string H(const char* pHex) {
    // Digits must come in complete pairs, because the loop moves two characters at a time. Bytes
    // are pushed one by one, so zero bytes survive: "ff 00" gives a string of length two.
    std::string out;
    for (const char* p = pHex; *p != '\0';) {
        if (*p == ' ') {
            ++p;
            continue;
        }
        char pair[3] = {p[0], p[1], '\0'};
        out.push_back(static_cast<char>(strtoul(pair, nullptr, 16)));
        p += 2;
    }
    return out;
}

// The pointer is valid only while the string behind it lives, so callers that use it beyond one
// expression must pass a named string.
const uint8_t* U(const std::string& bytes) { return reinterpret_cast<const uint8_t*>(bytes.data()); }

// Option is given in decimal or hexadecimal as suits the case; 44 is the 0x2C seen in the byte
// sequences.
Event Negotiation(int verb, int option) {
    return Event{Event::kNegotiation, static_cast<uint8_t>(verb), static_cast<uint8_t>(option), ""};
}
// The payload is expected without the option byte and with doubled 0xFF already reduced to one, so
// ff fa 2c 6b 00 ff f0 becomes option 44 with payload 6b 00.
Event Sub(int option, const std::string& payload) {
    return Event{Event::kSubnegotiation, 0xFA, static_cast<uint8_t>(option), payload};
}
// Option and payload have no meaning for a one-byte command; they are fixed at 0 and empty so that
// whole events can be compared.
Event Command(int verb) { return Event{Event::kCommand, static_cast<uint8_t>(verb), 0, ""}; }

TEST(Telnet, DataIsEscapedByDoublingTheCommandByte) {
    const struct {
        const char* name;
        std::string data;
        std::string sent;
    } kCases[] = {
        {"no command byte", "at+wtest=37,5\r", "at+wtest=37,5\r"},
        {"empty", "", ""},
        {"a lone 0xFF", H("ff"), H("ff ff")},
        {"frame whose check byte is 0xFF", H("ee 05 25 01 d6 ff"), H("ee 05 25 01 d6 ff ff")},
        {"answer frame starting with 0xFF", H("ff 02 04 fb ff"), H("ff ff 02 04 fb ff ff")},
        {"0xFF next to 0xFF", H("ff ff 00"), H("ff ff ff ff 00")},
    };
    for (const auto& c : kCases) EXPECT_EQ(zz::pc::telnet::Escape(c.data), c.sent) << c.name;
}

// One input with its two expected outputs. Data and events are compared separately, so a case
// checks the order within each, but not where an event fell between data bytes.
struct DecodeCase {
    const char* name;
    std::string received;
    std::string data;
    std::vector<Event> events;
};

// Decodes `received` handed over in the given pieces.
void Decode(const std::string& received, const std::vector<size_t>& cuts, std::string* pData,
            std::vector<Event>* pEvents) {
    // One decoder takes all the pieces, so a sequence broken by a cut can only be recognised from
    // the state it keeps between calls.
    Decoder decoder;
    size_t from = 0;
    // Cuts are offsets into the whole input, ascending and no larger than its size; cut - from is
    // unsigned and would wrap on a smaller one.
    for (size_t cut : cuts) {
        decoder.Feed(U(received) + from, cut - from, pData, pEvents);
        from = cut;
    }
    // The rest after the last cut. Without cuts this hands over the whole input in one call.
    decoder.Feed(U(received) + from, received.size() - from, pData, pEvents);
}

// A subnegotiation is reported even when it doesn't end normally: in the case with ff fb 03
// inside, the payload so far comes out first and then the negotiation. The overlong case also
// checks that the bytes beyond the limit are dropped and don't turn up as data.
TEST(Telnet, DecoderSeparatesDataFromCommandsHoweverTheReadsSplitThem) {
    const DecodeCase kCases[] = {
        {"plain text", "KOK\n", "KOK\n", {}},
        {"doubled 0xFF is one data byte", H("ff ff 01 06 f9 4f 4b 66"), H("ff 01 06 f9 4f 4b 66"), {}},
        {"acknowledge frame", H("ff ff 02 04 fb ff ff"), H("ff 02 04 fb ff"), {}},
        {"negotiation between data", "a" + H("ff fb 03") + "b", "ab", {Negotiation(0xFB, 3)}},
        {"the four verbs",
         H("ff fb 01 ff fc 01 ff fd 2c ff fe 18"),
         "",
         {Negotiation(0xFB, 1), Negotiation(0xFC, 1), Negotiation(0xFD, 44), Negotiation(0xFE, 24)}},
        {"modem state notification", H("ff fa 2c 6b 00 ff f0") + "x", "x", {Sub(44, H("6b 00"))}},
        {"0xFF escaped inside a subnegotiation",
         H("ff fa 2c 65 00 01 ff ff ff f0"),
         "",
         {Sub(44, H("65 00 01 ff"))}},
        {"one-byte commands: NOP, go ahead, are you there",
         "1" + H("ff f1") + "2" + H("ff f9 ff f6") + "3",
         "123",
         {Command(0xF1), Command(0xF9), Command(0xF6)}},
        {"a command inside a subnegotiation ends it",
         H("ff fa 2c 6b 00 ff fb 03") + "z",
         "z",
         {Sub(44, H("6b 00")), Negotiation(0xFB, 3)}},
        {"an overlong subnegotiation is cut",
         H("ff fa 2c") + std::string(200, 'q') + H("ff f0") + "after",
         "after",
         {Sub(44, std::string(zz::pc::telnet::kMaxSubnegotiationBytes, 'q'))}},
    };
    for (const DecodeCase& c : kCases) {
        std::string data;
        std::vector<Event> events;
        Decode(c.received, {}, &data, &events);
        EXPECT_EQ(data, c.data) << c.name;
        EXPECT_EQ(events, c.events) << c.name;
        // Every split into two reads, and one byte per read.
        for (size_t cut = 1; cut < c.received.size(); ++cut) {
            // Decoding adds to both outputs across calls, so they have to be emptied before each
            // new run.
            data.clear();
            events.clear();
            Decode(c.received, {cut}, &data, &events);
            EXPECT_EQ(data, c.data) << c.name << ", split at " << cut;
            EXPECT_EQ(events, c.events) << c.name << ", split at " << cut;
        }
        // Cuts at 1 to size - 1 leave one byte for the final call: a four-byte input gets cuts 1,
        // 2, 3 and is fed as four single bytes.
        std::vector<size_t> everyByte;
        for (size_t cut = 1; cut < c.received.size(); ++cut) everyByte.push_back(cut);
        data.clear();
        events.clear();
        Decode(c.received, everyByte, &data, &events);
        EXPECT_EQ(data, c.data) << c.name << ", byte by byte";
        EXPECT_EQ(events, c.events) << c.name << ", byte by byte";
    }
}

// What the client sends to set 115200 baud, 8N1 and no flow control.
const std::string kSettings115200 =
    H("ff fa 2c 01 00 01 c2 00 ff f0  ff fa 2c 02 08 ff f0  ff fa 2c 03 01 ff f0"
      "ff fa 2c 04 01 ff f0  ff fa 2c 05 01 ff f0");
// The server's confirmation of those settings.
const std::string kConfirmed115200 =
    H("ff fa 2c 65 00 01 c2 00 ff f0  ff fa 2c 66 08 ff f0  ff fa 2c 67 01 ff f0  ff fa 2c 68 01 ff f0"
      "ff fa 2c 69 01 ff f0");

// Random server input rich in command bytes: the result must not depend on
// how the reads split it, and a sequence must never be lost or made up.
TEST(Telnet, AnySplitOfAnyInputDecodesAlike) {
    // 0xFF stands in the list twice, so about one byte in seven starts or continues a command. The
    // others are verbs, the subnegotiation's end, a one-byte command, an option and a few plain
    // bytes.
    const uint8_t kAlphabet[] = {0xFF, 0xFF, 0xFA, 0xF0, 0xFB, 0xFC, 0xFD,
                                 0xFE, 0xF1, 0x2C, 0x00, 0x65, 'a',  '\r'};
    // The fixed seed makes each run test the same inputs, so a failure can be repeated.
    std::mt19937 random(2217);
    for (int round = 0; round < 2000; ++round) {
        // Lengths run from 0 to 47, so empty input and sequences that stop in the middle are
        // covered too.
        std::string input(random() % 48, '\0');
        for (char& c : input) c = static_cast<char>(kAlphabet[random() % sizeof kAlphabet]);
        std::string whole, split;
        std::vector<Event> wholeEvents, splitEvents;
        Decode(input, {}, &whole, &wholeEvents);
        std::vector<size_t> cuts;
        for (size_t at = 1; at < input.size(); ++at) {
            // Each inner boundary becomes a cut with a chance of about one in three, which mixes
            // single bytes with longer pieces.
            if (random() % 3 == 0) cuts.push_back(at);
        }
        Decode(input, cuts, &split, &splitEvents);
        ASSERT_EQ(split, whole) << ::testing::PrintToString(input);
        ASSERT_EQ(splitEvents, wholeEvents) << ::testing::PrintToString(input);
        // A data byte uses up at least one input byte, so decoding can't lengthen the input.
        ASSERT_LE(whole.size(), input.size());
        // The client answers each command with at most one command or its
        // signature (20 bytes), and sends the settings once.
        Rfc2217Client client(115200);
        client.Opening();
        std::string data, reply;
        client.Receive(U(input), input.size(), &data, &reply);
        // The client has to hand on the same data as the bare decoder, whatever negotiation it
        // carries out meanwhile.
        ASSERT_EQ(data, whole);
        // The settings are 38 bytes: 10 for the baud rate and 7 for each of the other four. Three
        // events therefore allow at most 3 * 20 + 38 = 98 bytes of reply.
        ASSERT_LE(reply.size(), 20 * wholeEvents.size() + kSettings115200.size());
    }
}

// One step of a conversation: what arrives in a single Receive call and exactly what that call
// must produce.
struct Exchange {
    std::string fromServer;
    std::string data;   // handed to the reader
    std::string reply;  // sent back
};

// The outputs start empty for each step while the client keeps its state, so a step sees only its
// own reply and an answer repeated from an earlier step shows up as a mismatch.
void Feed(Rfc2217Client* pClient, const Exchange& step, const char* pName) {
    std::string data, reply;
    pClient->Receive(U(step.fromServer), step.fromServer.size(), &data, &reply);
    EXPECT_EQ(data, step.data) << pName;
    EXPECT_EQ(reply, step.reply) << pName;
}

TEST(Rfc2217, ClientAsksForComPortControlAndBinaryBothWays) {
    Rfc2217Client client(115200);
    // Five three-byte commands: WILL for options 44, 0 and 3, then DO for 0 and 3. The scripted
    // server below counts on these 15 bytes.
    EXPECT_EQ(client.Opening(), H("ff fb 2c ff fb 00 ff fb 03 ff fd 00 ff fd 03"));
    EXPECT_FALSE(client.Ready());
}

// The exchange as ser2net's telnet(rfc2217) accepter has it: its own
// requests and the start of the port's data at once, then the answers to
// the settings and a modem state notification.
TEST(Rfc2217, SettingsGoOutOnceTheServerAgreesAndReadyWhenAllAreConfirmed) {
    Rfc2217Client client(115200);
    client.Opening();
    Feed(&client,
         {H("ff fb 03 ff fd 03 ff fb 01 ff fe 01 ff fd 00 ff fb 00 ff fd 2c") + "\n*KS*\nKSTART\n",
          "\n*KS*\nKSTART\n",
          // Echo refused; everything else answers the client's own requests.
          H("ff fe 01") + kSettings115200},
         "server's opening");
    EXPECT_FALSE(client.Ready());
    // DO 3 was already agreed in the first step, so it must bring no reply; two sides that answer
    // repeated requests could go on answering each other for ever.
    Feed(&client, {H("ff fa 2c 6b 00 ff f0 ff fd 03"), "", ""}, "notification and a repeated DO");
    EXPECT_FALSE(client.Ready());
    // The first 17 bytes are two whole confirmations, 10 bytes for the baud rate and 7 for the
    // data size.
    Feed(&client, {kConfirmed115200.substr(0, 17), "", ""}, "baud rate and data size confirmed");
    EXPECT_FALSE(client.Ready()) << "parity and stop size not confirmed yet";
    // The doubled 0xFF at the end checks that data still comes through in the same call that
    // completes the settings.
    Feed(&client, {kConfirmed115200.substr(17) + H("ff ff"), H("ff"), ""}, "the rest");
    EXPECT_TRUE(client.Ready());
    EXPECT_EQ(client.Failure(), "");
}

TEST(Rfc2217, ServerRequestsAreAnsweredOnceAndNeverAnAnswer) {
    const struct {
        const char* name;
        std::string fromServer;
        std::string reply;
    } kCases[] = {
        {"DO for an option the client does not perform", H("ff fd 18"), H("ff fc 18")},
        {"DO ECHO", H("ff fd 01"), H("ff fc 01")},
        {"WILL ECHO", H("ff fb 01"), H("ff fe 01")},
        {"WILL for an unknown option", H("ff fb 1f"), H("ff fe 1f")},
        {"DONT for an option that is off", H("ff fe 01"), ""},
        {"WONT for an option that is off", H("ff fc 01"), ""},
        {"WILL BINARY answers the client's DO", H("ff fb 00"), ""},
        {"the same WILL BINARY again", H("ff fb 00 ff fb 00"), ""},
        {"BINARY switched on, then off by the server", H("ff fb 00 ff fc 00"), H("ff fe 00")},
        {"WONT BINARY refuses the client's DO", H("ff fc 00"), ""},
        {"DONT SGA after DO SGA", H("ff fd 03 ff fe 03"), H("ff fc 03")},
        {"WILL COM-PORT from the server", H("ff fb 2c"), H("ff fd 2c")},
        {"signature asked", H("ff fa 2c 64 ff f0"), H("ff fa 2c 00") + "zuzuzizezaz-pc" + H("ff f0")},
        {"signature told", H("ff fa 2c 64 53 ff f0"), ""},
        {"line state, flow control", H("ff fa 2c 6a 60 ff f0 ff fa 2c 6c ff f0 ff fa 2c 6d ff f0"), ""},
        {"one-byte commands", H("ff f1 ff f6 ff f9"), ""},
    };
    // Each case gets a new client with its opening requests pending. That decides the replies:
    // WILL BINARY only confirms the client's DO and stays unanswered, while a WONT after it
    // changes an option that is on and must be acknowledged with DONT.
    for (const auto& c : kCases) {
        Rfc2217Client client(115200);
        client.Opening();
        Feed(&client, {c.fromServer, "", c.reply}, c.name);
        // Refusing an option other than com-port control, even BINARY, doesn't count as a failure.
        EXPECT_EQ(client.Failure(), "") << c.name;
    }
}

TEST(Rfc2217, PortThatCannotBeSetAsAskedIsRefused) {
    const struct {
        const char* name;
        std::string fromServer;
        std::string failure;
    } kCases[] = {
        {"com-port control refused", H("ff fe 2c"), "refuses com-port control"},
        {"com-port control switched off later", H("ff fd 2c") + kConfirmed115200 + H("ff fe 2c"),
         "refuses com-port control"},
        {"other baud rate", H("ff fd 2c ff fa 2c 65 00 00 25 80 ff f0"), "baud rate to 9600, not 115200"},
        {"seven data bits", H("ff fd 2c ff fa 2c 66 07 ff f0"), "data size to 7, not 8"},
        {"even parity", H("ff fd 2c ff fa 2c 67 03 ff f0"), "parity to 3, not 1"},
        {"two stop bits", H("ff fd 2c ff fa 2c 68 02 ff f0"), "stop size to 2, not 1"},
    };
    // The server's value is what counts, not merely that it answered: 00 00 25 80 is 0x2580, or
    // 9600, so that confirmation becomes a failure. The case with all settings confirmed and then
    // DONT 44 shows that Ready must turn false again.
    for (const auto& c : kCases) {
        Rfc2217Client client(115200);
        client.Opening();
        std::string data, reply;
        client.Receive(U(c.fromServer), c.fromServer.size(), &data, &reply);
        EXPECT_NE(client.Failure().find(c.failure), std::string::npos) << c.name << ": " << client.Failure();
        EXPECT_FALSE(client.Ready()) << c.name;
    }
}

TEST(Rfc2217, BaudRateBytesAreEscapedInTheRequest) {
    // The four bytes of this rate are 00 ff 01 ff, so both 0xFF have to be doubled on the wire,
    // the last one right before the closing ff f0.
    Rfc2217Client client(0x00FF01FF);
    client.Opening();
    std::string data, reply;
    std::string agree = H("ff fd 2c");
    client.Receive(U(agree), agree.size(), &data, &reply);
    // Fourteen bytes cover the whole baud rate request and the first two bytes of the next one,
    // which proves that the request ends where it should.
    EXPECT_EQ(reply.substr(0, 14), H("ff fa 2c 01 00 ff ff 01 ff ff ff f0 ff fa"));
    std::string confirm =
        H("ff fa 2c 65 00 ff ff 01 ff ff ff f0 ff fa 2c 66 08 ff f0 ff fa 2c 67 01 ff f0"
          "ff fa 2c 68 01 ff f0");
    client.Receive(U(confirm), confirm.size(), &data, &reply);
    // The flow control confirmation (0x69) isn't among the bytes above: the client is ready once
    // baud rate, data size, parity and stop size are confirmed.
    EXPECT_TRUE(client.Ready()) << client.Failure();
}

}  // namespace

// ---- The transport against a scripted port server on the loopback -------

namespace {

// Accepts one connection on 127.0.0.1 and plays a script: waits for the
// client's opening, sends `script`, then records what the client sends until
// it closes (or closes at once with `hangUp`). Every wait is bounded.
class ScriptedServer {
public:
    explicit ScriptedServer(std::string script, bool hangUp = false)
        : m_script(std::move(script)), m_hangUp(hangUp) {
        m_listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        struct sockaddr_in addr = {};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof addr;
        // The port in addr is still 0, so the system picks a free one at bind and getsockname
        // reads it back. Listening starts before the constructor returns, so a client can connect
        // even if the thread hasn't run yet.
        if (bind(m_listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
            listen(m_listener, 1) != 0 ||
            getsockname(m_listener, reinterpret_cast<sockaddr*>(&addr), &length) != 0) {
            ADD_FAILURE() << "no loopback listener";
            return;
        }
        m_port = ntohs(addr.sin_port);
        // Started last, when the listener and the port are set. The thread uses this object until
        // it is joined, so the object must stay where it is.
        m_thread = std::thread([this] { Serve(); });
    }
    ~ScriptedServer() {
        // The thread still uses the listener and the members, so it has to end before the socket
        // is closed. Tests declare the server before the port, so the port goes first and its
        // closing ends the wait.
        if (m_thread.joinable()) m_thread.join();
        close(m_listener);
    }
    std::string Url() const { return "rfc2217://127.0.0.1:" + std::to_string(m_port); }
    // What the client sent, once it has closed the connection.
    std::string Received() {
        // Joining also makes it valid to read m_received, which the thread fills without a lock.
        // If the client is still connected, this waits until it closes or stays silent for ten
        // seconds.
        if (m_thread.joinable()) m_thread.join();
        return m_received;
    }

private:
    bool WaitReadable(int fd) {
        // Ten seconds per wait. A closed connection also counts as readable; the read that follows
        // then returns 0 and ends the loop.
        struct pollfd pfd = {fd, POLLIN, 0};
        return poll(&pfd, 1, 10000) == 1;
    }
    void Serve() {
        if (!WaitReadable(m_listener)) return;
        int fd = accept(m_listener, nullptr, nullptr);
        if (fd < 0) return;
        const size_t kOpeningBytes = 15;
        char chunk[4096];
        // TCP may deliver the opening in several pieces, so reading goes on until all 15 bytes are
        // in. Anything that comes with them is kept for Received.
        while (m_received.size() < kOpeningBytes && WaitReadable(fd)) {
            ssize_t n = read(fd, chunk, sizeof chunk);
            if (n <= 0) break;
            m_received.append(chunk, static_cast<size_t>(n));
        }
        if (write(fd, m_script.data(), m_script.size()) != static_cast<ssize_t>(m_script.size())) {
            close(fd);
            return;
        }
        // With hangUp the loop is skipped, so what the client sends in answer to the script isn't
        // recorded.
        while (!m_hangUp && WaitReadable(fd)) {
            ssize_t n = read(fd, chunk, sizeof chunk);
            if (n <= 0) break;
            m_received.append(chunk, static_cast<size_t>(n));
        }
        close(fd);
    }

    std::string m_script;
    bool m_hangUp;
    int m_listener = -1;
    uint16_t m_port = 0;
    std::thread m_thread;
    // Written by the server thread; read it only after the join.
    std::string m_received;
};

TEST(Rfc2217Port, DataBeforeAndAfterTheSettingsReachesTheReaderUnescaped) {
    // The port's data comes before, among and after the answers to the
    // settings, with the frames' 0xFF doubled.
    ScriptedServer server(H("ff fd 2c") + "\n*KS*\n" + kConfirmed115200.substr(0, 17) +
                          H("ff ff 02 04 fb ff ff") + kConfirmed115200.substr(17) + H("ff f1") + "KOK\n");
    std::string error;
    std::unique_ptr<zz::pc::Transport> port = zz::pc::OpenTransport(server.Url(), 115200, &error);
    ASSERT_TRUE(port) << error;
    EXPECT_NE(port->Describe().find("115200 baud 8N1"), std::string::npos) << port->Describe();
    std::string want = "\n*KS*\n" + H("ff 02 04 fb ff") + "KOK\n";
    std::string got;
    // Smaller than the 15 bytes expected, so the port must keep what one read can't take and hand
    // it out in later ones.
    uint8_t buffer[3];
    for (int reads = 0; got.size() < want.size() && reads < 100; ++reads) {
        long n = port->Read(buffer, sizeof buffer, 5000000);
        // An error or a read without data ends the loop; the comparison below then shows how much
        // had arrived.
        if (n <= 0) break;
        got.append(reinterpret_cast<char*>(buffer), static_cast<size_t>(n));
    }
    EXPECT_EQ(got, want);
    std::string frame = H("ee 05 25 01 d6 ff");
    EXPECT_TRUE(port->Write(U(frame), frame.size()));
    // The server records until the connection closes, so the port has to go before Received is
    // called.
    port.reset();
    // The order is part of the check: opening, settings, then the frame. Its last byte 0xFF is
    // doubled, so six bytes written arrive as seven.
    EXPECT_EQ(server.Received(), H("ff fb 2c ff fb 00 ff fb 03 ff fd 00 ff fd 03") + kSettings115200 +
                                     H("ee 05 25 01 d6 ff ff"));
}

TEST(Rfc2217Port, ServerWithoutComPortControlIsRefusedWithTheReason) {
    ScriptedServer server(H("ff fe 2c ff fc 2c"));
    std::string error;
    EXPECT_FALSE(zz::pc::OpenTransport(server.Url(), 115200, &error));
    EXPECT_NE(error.find("refuses com-port control"), std::string::npos) << error;
    EXPECT_NE(error.find(server.Url()), std::string::npos) << error;
}

// The server hangs up before confirming the settings: having sent no more
// than a short text (ser2net's refusal of a port another client holds),
// the port is busy, with that text; having carried a TV's output, the
// connection failed.
TEST(Rfc2217Port, ConnectionClosedBeforeTheSettingsIsAnError) {
    struct Case {
        std::string script;
        const char* error;
        int number;
    };
    // The reason quotes the server's text without the line end and with control bytes written out,
    // as \x1B and \x07. The 300 bytes of the last case are too long for a refusal and give
    // ECONNABORTED instead of EBUSY.
    const Case cases[] = {
        {H("ff fd 2c"), "the port is busy: the port server closed the connection at once", EBUSY},
        {H("ff fd 2c") + "Port already in use\r\n",
         "the port is busy: the port server said \"Port already in use\" and closed the connection", EBUSY},
        {H("ff fd 2c") + "\x1b[1mIn use\x07\r\n", "the port server said \"\\x1B[1mIn use\\x07\"", EBUSY},
        {H("ff fd 2c") + std::string(300, 'x'), "the connection failed", ECONNABORTED},
    };
    for (const Case& c : cases) {
        ScriptedServer server(c.script, true);
        std::string error;
        int number = 0;
        EXPECT_FALSE(zz::pc::OpenTransport(server.Url(), 115200, &error, &number));
        EXPECT_NE(error.find(c.error), std::string::npos) << error;
        EXPECT_EQ(number, c.number) << error;
    }
}

// Writing to a server that has hung up fails the write; the reset that comes
// back must not end the program with SIGPIPE.
TEST(Rfc2217Port, WriteAfterTheServerHungUpFails) {
    // The script confirms all settings before the server hangs up, so opening succeeds and the
    // failure appears only in later calls.
    ScriptedServer server(H("ff fd 2c") + kConfirmed115200, true);
    std::string error;
    std::unique_ptr<zz::pc::Transport> port = zz::pc::OpenTransport(server.Url(), 115200, &error);
    ASSERT_TRUE(port) << error;
    uint8_t byte = 'x';
    EXPECT_EQ(port->Read(&byte, 1, 5000000), -1) << "the server's end of the connection";
    bool failed = false;
    // The first writes may still succeed, because the system accepts bytes before it learns that
    // the other end is gone. The loop repeats until a write fails, with a limit so that it can't
    // run for ever.
    for (int i = 0; i < 100000 && !failed; ++i) failed = !port->Write(&byte, 1);
    EXPECT_TRUE(failed);
}

}  // namespace
