// The client's commands, shared by the command line and by production
// sequence scripts: one set of subcommand definitions parses both.
#ifndef ZUZUZIZEZAZ_PC_COMMANDS_H
#define ZUZUZIZEZAZ_PC_COMMANDS_H

#include <stddef.h>

#include <string>
#include <vector>

#include "pc_session.h"

namespace CLI {
class App;
}

namespace zz::pc {

// One command as parsed from the command line or a script step.
struct Request {
    enum Kind {
        kNone,
        kAt,
        kFactory,
        kWriteKey,
        kSetMac,
        kRead,
        kDelete,
        kLogLevel,
        kLogTarget,
        kWaitStart,
        kStop
    };
    Kind kind = kNone;
    std::string text;                // AT fields, MAC address or log target
    std::vector<std::string> bytes;  // factory: CMD IDX VALUE... as hexadecimal
    std::string keyKind;
    std::string file;
    std::string format = "auto";  // write-key: auto, hex or bin
    size_t lineBytes = 32;        // write-key: data bytes a line made from a binary image
    int level = 0;
};

// Adds the subcommands that are one step of a session to `app`; the one
// parsed fills `*pRequest`.
void AddStepCommands(CLI::App* pApp, Request* pRequest);

// Checks what the definitions leave open, before anything is sent: the AT
// fields, the factory bytes, the MAC address text. False with the reason.
bool ValidateRequest(const Request& request, std::string* pError);

// Parses one step ("factory 03 00 00") with the same definitions and checks
// it with ValidateRequest. The error names the command ("at: a subtype is
// needed: ..."), or is "unknown command 'WORD'" for a word that is none.
bool ParseStep(const std::vector<std::string>& args, Request* pRequest, std::string* pError);

// Hexadecimal byte "03", "0x3" or "EE".
bool ParseHexByte(const std::string& text, uint8_t* pByte);

// True when the file at `path` can be opened for reading (and is not a
// directory); false with the system's reason.
bool InputReadable(const std::string& path, std::string* pError);

// Reads a file named on the command line whole; false with the reason when
// it cannot be read.
bool ReadInputFile(const std::string& path, std::string* pContent, std::string* pError);

// The folder of a file named on the command line ("." for a bare name): a
// sequence's key images are found beside it.
std::string DirectoryOf(const std::string& path);

// A file's name without its folder and extension: a sequence's runs and
// reports are named by it ("lines/production.seq" is "production").
std::string BaseName(const std::string& path);

// The files a request reads (a key image), resolved against `baseDir`.
std::vector<std::string> RequestInputs(const Request& request, const std::string& baseDir);

// Loads a key image file: Intel HEX text as it is, or a binary image made
// into lines of `lineBytes` data bytes. A file that cannot be read is
// kInputMissing, one that is not an image kUsage (in `*pOutcome`).
bool LoadKeyImage(const std::string& path, const std::string& format, size_t lineBytes, HexImage* pImage,
                  std::string* pError, Outcome* pOutcome = nullptr);

// Runs a request. Relative file names are taken from `baseDir`.
Result Execute(Session* pSession, const Request& request, const std::string& baseDir,
               KeyTransferStats* pStats = nullptr);

// Draws a key transfer's progress on a terminal.
class ProgressBar {
public:
    explicit ProgressBar(FILE* pOut) : m_pOut(pOut) {}
    void Update(size_t done, size_t total);

private:
    FILE* m_pOut;
    uint64_t m_startUs = 0;
    int m_lastPercent = -1;
};

}  // namespace zz::pc

#endif
