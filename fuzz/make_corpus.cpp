// Writes the seed corpora of the fuzz targets from well-formed examples, all
// bytes from the test side's encoder. The seeds are kept in the repository
// (fuzz/corpus/<target>/), each file named after what it holds; other files
// there (inputs the fuzzers found) are left alone.
//
//   zz_make_corpus fuzz/corpus           # writes every seed
//   zz_make_corpus --check fuzz/corpus   # fails when a seed is missing or differs
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "zz_oracle.h"

namespace {

using zz::oracle::DataRecord;
using zz::oracle::HexRecord;
using zz::oracle::kEndRecord;
using zz::oracle::RequestFrame;

// Collects named example inputs for three fuzz targets in memory, then either writes them out as
// files or compares them with the files already there. Each of the three seed functions builds its
// inputs with the encoder, puts the control or header bytes its target expects in front, and hands
// them to Add, which appends to the shared list g_seeds. Check and Write only walk that list, so
// main has to run the seed functions first. A seed's target becomes a folder and its name a file
// in it, so both must be usable as path components.
struct Seed {
    std::string target;
    std::string name;
    std::string bytes;
};

// Pairs of target and name must be unique, and nothing here tests that. With a duplicate, Write
// would leave the later bytes in the file and Check would then report the earlier seed as
// different.
std::vector<Seed> g_seeds;

void Add(const std::string& target, const std::string& name, const std::string& bytes) {
    g_seeds.push_back({target, name, bytes});
}

// Built with an explicit length of one, so Byte(0) is a string holding one zero byte and not an
// empty string. Only the low eight bits of the value survive.
std::string Byte(int value) { return std::string(1, static_cast<char>(value)); }

// A request frame whose check byte is one off.
std::string BadFrame(int cmd, int idx) {
    std::string frame = RequestFrame(cmd, idx);
    // The sum is cut back to eight bits, so a check byte of 0xFF becomes 0x00 and the result
    // always differs from the right one. The frame must not be empty.
    frame.back() = static_cast<char>(frame.back() + 1);
    return frame;
}

// Turns each character into its code, the form RequestFrame takes values in: "ZZ1" becomes 90, 90,
// 49.
std::vector<int> Values(const std::string& text) { return std::vector<int>(text.begin(), text.end()); }

// Data records of an image whose byte at offset o is o modulo 256, in lines
// of perLine bytes from address 0, then the end record.
std::vector<std::string> HexImage(size_t size, size_t perLine = 16) {
    std::vector<std::string> lines;
    // A size of 48 gives data records at 0, 16 and 32. The inner loop also stops at size, so a
    // size that is no multiple of perLine ends in a shorter record, and size 0 leaves just the end
    // record.
    for (size_t offset = 0; offset < size; offset += perLine) {
        std::vector<uint8_t> data;
        for (size_t i = 0; i < perLine && offset + i < size; ++i)
            data.push_back(static_cast<uint8_t>(offset + i));
        lines.push_back(DataRecord(static_cast<unsigned>(offset), data));
    }
    lines.push_back(kEndRecord);
    return lines;
}

// Puts the separator between lines only, never after the last. A caller that needs the final line
// terminated, as the receive loop does, has to append "\r" itself.
std::string Join(const std::vector<std::string>& lines, const std::string& separator) {
    std::string out;
    for (size_t i = 0; i < lines.size(); ++i) out += (i == 0 ? "" : separator) + lines[i];
    return out;
}

// Keeps the lines as separate strings, so that Pieces turns each one into a read of its own; Join
// is for lines that should arrive together.
std::vector<std::string> EachEndingInCr(const std::vector<std::string>& lines) {
    std::vector<std::string> out;
    for (const std::string& line : lines) out.push_back(line + "\r");
    return out;
}

// Receive-loop input: every part arrives as one read, in pieces of at most
// 256 bytes, each after a header byte holding its length minus one.
std::string Pieces(const std::vector<std::string>& parts) {
    std::string out;
    for (const std::string& part : parts) {
        // The header byte can express lengths 1 to 256 as 0 to 255, hence the cut at 256. A part
        // of 300 bytes becomes header 255 with 256 bytes, then header 43 with 44 bytes. An empty
        // part produces nothing, so the length minus one never goes below zero.
        for (size_t at = 0; at < part.size(); at += 256) {
            std::string chunk = part.substr(at, 256);
            out += Byte(static_cast<int>(chunk.size() - 1)) + chunk;
        }
    }
    return out;
}

void ReceiveLoopSeeds() {
    const std::string t = "receive_loop";
    Add(t, "at_factory_mode", Pieces({"at+wtest=37,5\r"}));
    // The first read does not end in a carriage return, so the framing keeps collecting until the
    // second read completes "at+wtest=30,1\r".
    Add(t, "at_split", Pieces({"at+wtest=3", "0,1\r"}));
    Add(t, "at_params", Pieces({"at+wtest=20,3,100,2\r", "at+wtest=20,3,5,-1,7\r"}));
    std::vector<std::string> everyType;
    // Covers types 15 to 39 and 43, each with subtypes 0 and 1, which makes 52 lines, from
    // "at+wtest=15,0,1\r" to "at+wtest=43,1,1\r".
    for (int type = 15; type <= 43; ++type) {
        if (type >= 40 && type < 43) continue;
        for (int subtype : {0, 1})
            everyType.push_back("at+wtest=" + std::to_string(type) + "," + std::to_string(subtype) + ",1\r");
    }
    Add(t, "at_every_type", Pieces(everyType));
    // The framing looks at the last byte of a read. Here that is "\n", so the line stays open
    // until the lone "\r" arrives and closes it.
    Add(t, "at_crlf", Pieces({"at+wtest=30,1\r\n", "\r"}));
    Add(t, "log_control", Pieces({"loglevel 3\r", "logtarget tty\r", "logtarget ram\r", "loglevel 9\r"}));
    const std::string mMode = RequestFrame(0x03, 0x00);
    // No "\r" follows a binary frame, because the framing finds its end from the length byte: the
    // frame is complete when that byte plus one bytes are in.
    Add(t, "factory_frame", Pieces({mMode}));
    Add(t, "factory_frame_split", Pieces({mMode.substr(0, 3), mMode.substr(3)}));
    Add(t, "factory_bad_check", Pieces({BadFrame(0x03, 0x00)}));
    Add(t, "factory_serial_write", Pieces({RequestFrame(0x55, 0x01, Values("ZZ12345678901234"))}));
    // These are the characters of hex digits, not binary bytes. The first byte is the letter E,
    // not 0xEE, so the framing treats the input as a text line.
    Add(t, "factory_text_line", Pieces({"EE0503\r", "FF01\r"}));
    // The write command has to come before the hex lines it announces. With the 48-byte image that
    // makes five parts: the command, three data lines and the end record.
    std::vector<std::string> transfer = {"write hc2\r"};
    for (const std::string& line : EachEndingInCr(HexImage(48))) transfer.push_back(line);
    Add(t, "key_transfer", Pieces(transfer));
    Add(t, "key_transfer_one_chunk", Pieces({"write wdv\r", Join(HexImage(32), "\r") + "\r"}));
    std::vector<std::string> transfer32 = {"write cip\r"};
    for (const std::string& line : EachEndingInCr(HexImage(96, 32))) transfer32.push_back(line);
    Add(t, "key_transfer_32", Pieces(transfer32));
    // The second record starts at 0x20 although the first ends at 0x0F, so 16 addresses are
    // skipped, and no end record follows.
    Add(t, "key_transfer_bad_line",
        Pieces({"write nfx\r", DataRecord(0, std::vector<uint8_t>(16, 1)) + "\r",
                DataRecord(0x20, std::vector<uint8_t>(16, 2)) + "\r"}));
    Add(t, "read_commands",
        Pieces({"read cip\r", "read pvr\r", "read hc2\r", "read dip\r", "read wdv\r", "read nfx\r",
                "read mac\r"}));
    Add(t, "delete_commands",
        Pieces({"delete pvr\r", "delete cip\r", "delete hc2\r", "delete dip\r", "delete wdv\r",
                "delete nfx\r"}));
    Add(t, "set_mac", Pieces({"set_mac 00:11:22:33:44:55\r"}));
    // A read whose last byte is 0x03 stops the receive loop, so this input ends the loop from the
    // console side and not through the release request.
    Add(t, "stop_byte", Pieces({"at+wtest=30,1\r", "abc\x03"}));
    Add(t, "mixed",
        Pieces({"at+wtest=37,5\r", RequestFrame(0x31, 0x00, {30}), "loglevel 2\r", "read cip\r",
                RequestFrame(0x24, 0x01), "at+wtest=43,1,2\r"}));
}

// Factory command codes and their indices, one row per command group.
struct CommandGroup {
    int cmd;
    std::vector<int> indices;
};
// Every index yields two seeds named after code and index: the row for 0x11 gives cmd_11_05 and
// cmd_11_05_v1. A repeated pair would therefore collide on the file name.
const CommandGroup kFactoryCommands[] = {
    {0x01, {0x04, 0x05, 0x06}},
    {0x02, {0x00, 0x01, 0x02}},
    {0x03, {0x00, 0x01, 0x02, 0x04}},
    {0x11, {0x05}},
    {0x20, {0x02}},
    {0x22, {0x05}},
    {0x24, {0x01, 0x02, 0x03}},
    {0x25, {0x01, 0x02, 0x03}},
    {0x26, {0x01, 0x02}},
    {0x28, {0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x0A, 0x0B, 0x0C, 0x0D, 0x0E, 0x0F, 0x10}},
    {0x72, {0x00, 0x01}},
    {0x79, {0x01, 0x03}},
    {0x7A, {0x00, 0x01}},
    {0x40, {0x00}},
    {0x41, {0x01}},
    {0x43, {0x06}},
    {0x55, {0x00, 0x01}},
    {0x80, {0x00, 0x01}},
    {0x30, {0x01, 0x02, 0x04, 0x05}},
    {0x31, {0x00, 0x03, 0x04, 0x05, 0x06}},
    {0x45, {0x00, 0x01}},
    {0x64, {0x00, 0x01}},
    {0x73, {0x00, 0x01}},
    {0x74, {0x00, 0x01}},
    {0x76, {0x00, 0x01}},
    {0xF0, {0x10, 0x11, 0x12, 0x13, 0x14, 0x20, 0x24, 0x40, 0x60, 0x61, 0x62, 0x63, 0x70}},
    {0x10, {0x72}},
    {0x12, {0x01, 0x02, 0x03, 0x04, 0x05, 0x06}},
    {0x60, {0x00, 0x01, 0x04}},
    {0x61, {0x01, 0x02}},
    {0x63, {0x00, 0x01}},
    {0x65, {0x01, 0x02}},
    {0xE0, {0x00, 0x75}},
};

void FactoryFrameSeeds() {
    const std::string t = "factory_frame";
    // Control byte 0: the frame is passed exactly as given.
    const std::string asGiven = Byte(0);
    for (const CommandGroup& group : kFactoryCommands) {
        for (int idx : group.indices) {
            char name[16];
            snprintf(name, sizeof name, "cmd_%02X_%02X", group.cmd, idx);
            Add(t, name, asGiven + RequestFrame(group.cmd, idx));
            Add(t, std::string(name) + "_v1", asGiven + RequestFrame(group.cmd, idx, {1, 2}));
        }
    }
    Add(t, "no_values", asGiven + RequestFrame(0x11, 0x05, {}));
    Add(t, "bad_check", asGiven + BadFrame(0x03, 0x00));
    Add(t, "serial_write", asGiven + RequestFrame(0x55, 0x01, Values("ZZ12345678901234")));
    // A frame in the answer layout, one value byte 0.
    Add(t, "tv_layout", asGiven + zz::oracle::AnswerFrame(zz::oracle::kStatusDone, std::string(1, '\0')));
    // A length byte below the header, cut short.
    Add(t, "short_len", asGiven + std::string("\xEE\x02\x03\x00", 4));
    std::vector<int> longValues;
    for (int v = 0; v < 200; ++v) longValues.push_back(v);
    // Control byte 3: length byte and check byte made to match.
    Add(t, "long_values", Byte(3) + RequestFrame(0x12, 0x01, longValues));
}

void HexTransferSeeds() {
    const std::string t = "hex_transfer";
    // The control byte's low three bits pick the write command.
    const char* const kKinds[] = {"mac", "pvr", "cip", "hc2", "dip", "wdv", "nfx"};
    // The position in kKinds is the control byte itself, so the order of the names must match the
    // target's numbering: 3 is hc2 and 5 is wdv, as used below.
    for (int code = 0; code < 7; ++code)
        Add(t, std::string("image16_") + kKinds[code], Byte(code) + Join(HexImage(64), "\n"));
    Add(t, "image32", Byte(2) + Join(HexImage(128, 32), "\n"));
    Add(t, "one_chunk", Byte(3) + Join(HexImage(48), "\r"));
    Add(t, "gap",
        Byte(3) +
            Join({DataRecord(0, std::vector<uint8_t>(16, 1)), DataRecord(0x20, std::vector<uint8_t>(16, 2))},
                 "\n"));
    // The type 4 record supplies the upper address half 0x0001, so under Intel HEX rules the two
    // data records lie at 0x10000 and 0x10010.
    Add(t, "extended_address",
        Byte(5) + Join({HexRecord(4, 0, {0, 1}), DataRecord(0, std::vector<uint8_t>(16, 3)),
                        DataRecord(0x10, std::vector<uint8_t>(16, 4)), kEndRecord},
                       "\n"));
    Add(t, "lower_case_end",
        Byte(5) + Join({DataRecord(0, std::vector<uint8_t>(16, 9)), ":00000001ff"}, "\n"));
    Add(t, "end_not_last", Byte(5) + Join({kEndRecord, DataRecord(0, std::vector<uint8_t>(16, 7))}, "\r"));
    // Bit 3 of the control byte corrects the checksums: this line's is wrong.
    std::string wrongChecksum = ":10000000";
    for (int i = 0; i < 16; ++i) wrongChecksum += "41";
    // The record's bytes add up to 0x10 + 16 * 0x41 = 0x420, so the right checksum is 0xE0 and not
    // the 00 appended here. The control byte is 11: bit 3 plus command 3.
    Add(t, "fix_checksums", Byte(8 | 3) + Join({wrongChecksum + "00", kEndRecord}, "\n"));
    // The image is 64 bytes longer than AT_DATA_BIN_SIZE, so its last two records, at 8192 and
    // 8224, start past that size.
    Add(t, "large_image", Byte(3) + Join(HexImage(8192 + 64, 32), "\n"));
}

bool ReadFile(const std::string& path, std::string* pContent) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    std::stringstream ss;
    // For an empty file this copies nothing and marks only ss as failed; the content is then an
    // empty string and the file still counts as read.
    ss << in.rdbuf();
    *pContent = ss.str();
    return true;
}

int Check(const std::string& root) {
    int differences = 0;
    // Goes through the whole list before failing, so one run names every missing or differing
    // seed.
    for (const Seed& seed : g_seeds) {
        std::string path = root + "/" + seed.target + "/" + seed.name;
        std::string content;
        if (!ReadFile(path, &content)) {
            fprintf(stderr, "missing: %s\n", path.c_str());
            ++differences;
        } else if (content != seed.bytes) {
            fprintf(stderr, "differs: %s\n", path.c_str());
            ++differences;
        }
    }
    if (differences != 0) {
        fprintf(stderr, "the seed corpus is not what the encoder writes: run zz_make_corpus %s\n",
                root.c_str());
        return 1;
    }
    printf("%zu seeds as written\n", g_seeds.size());
    return 0;
}

int Write(const std::string& root) {
    // The results of both mkdir calls are ignored because the folders usually exist already. A
    // folder that could not be made shows up below, when the file in it fails to open. Only the
    // last path level is created, so the parent of root must exist.
    mkdir(root.c_str(), 0755);
    for (const Seed& seed : g_seeds) {
        std::string folder = root + "/" + seed.target;
        mkdir(folder.c_str(), 0755);
        std::ofstream out(folder + "/" + seed.name, std::ios::binary | std::ios::trunc);
        out << seed.bytes;
        if (!out) {
            fprintf(stderr, "cannot write %s/%s\n", folder.c_str(), seed.name.c_str());
            return 1;
        }
    }
    printf("%zu seeds written to %s\n", g_seeds.size(), root.c_str());
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    // The exit status is 2 for wrong usage, 1 for a failed check or write and 0 for success, so a
    // build script can tell them apart.
    bool check = argc == 3 && strcmp(argv[1], "--check") == 0;
    if (!check && argc != 2) {
        fprintf(stderr, "usage: %s [--check] CORPUS_DIR\n", argv[0]);
        return 2;
    }
    ReceiveLoopSeeds();
    FactoryFrameSeeds();
    HexTransferSeeds();
    return check ? Check(argv[2]) : Write(argv[1]);
}
