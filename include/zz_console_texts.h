// The texts the TV's command port writes on its console that a PC side keys
// on: the marker and status lines of the answer blocks, the diagnostic and
// answer lines of the text commands and of the key transfer. The library
// prints them from here and the PC client waits for them from here, so the
// two cannot drift apart. Each constant is the part of its line a PC
// compares; the line end and any trailing blank the TV adds are the
// library's own. Header only: constexpr arrays, no symbols.
#ifndef ZZ_CONSOLE_TEXTS_H
#define ZZ_CONSOLE_TEXTS_H

#include <stddef.h>

namespace zz::text {

// ---- Answer blocks ------------------------------------------------------------

// Begin and end marker lines of the start and AT answer blocks.
constexpr char kBlockBegin[] = "*KS*";
constexpr char kBlockEnd[] = "%KS%";
// Begin and end marker lines of the acknowledge block.
constexpr char kAckBlockBegin[] = "*KSACK*";
constexpr char kAckBlockEnd[] = "%KSACK%";
// Status lines: the start block, the acknowledge block, an AT command's
// success and failure.
constexpr char kStatusStart[] = "KSTART";
constexpr char kStatusAck[] = "KACK";
constexpr char kStatusOk[] = "KOK";
constexpr char kStatusError[] = "KER";

// ---- Diagnostic lines ----------------------------------------------------------

// Leads most diagnostic lines.
constexpr char kDiagnosticLead[] = "~~ ";
// The TV's report of a complete factory frame, ahead of the frame's bytes in
// hex on the next line.
constexpr char kReceivedCmd[] = "~~ Received Cmd= ";
// The last line of the receive loop when a stop byte ends it.
constexpr char kStopped[] = "END----------";
// The receive loop's first lines, behind the start block: they may still be
// on their way when the PC sends its first command.
constexpr char kLoopStartLines[][40] = {"Uart Auto Test Start", "######auto test loop start##########"};

// ---- AT commands ---------------------------------------------------------------

// Announcements of a text command, ahead of its answer block: the echo of
// an AT line, then the type and subtype the TV is about to run
// ("======== FLUSH COMMAND 37 SUBTYPE 5 ======== "), and after the suite
// its verdict ("======== FLUSH COMMAND 37 RESULT 1 ======== ").
constexpr char kInputCommand[] = "Input command : ";
constexpr char kFlushCommand[] = "======== FLUSH COMMAND ";
constexpr char kFlushSubtype[] = " SUBTYPE ";
constexpr char kFlushResult[] = " RESULT ";
constexpr char kFlushClose[] = " ======== ";

// ---- Log control ---------------------------------------------------------------

// Followed by the level as read, in decimal.
constexpr char kLogLevel[] = "Log level = ";
constexpr char kLogLevelUnknown[] = "Unknown log level!!!";
// Followed by the target word as received, in brackets.
constexpr char kLogTarget[] = "Log target : ";
constexpr char kLogTargetTty[] = "log target change to tty!!!";
constexpr char kLogTargetRam[] = "log target change to ram!!!";
constexpr char kLogTargetUnknown[] = "Unknown log target!!!";
// Misspelt, and kept byte for byte: PC sides in the field match this line.
constexpr char kLogControlTaken[] = "~~ This command is belong to Log control";

// ---- Key transfer, readers and removal ---------------------------------------

// A HEX line the TV refused; it abandons the transfer.
constexpr char kHexLineError[] = "Error 0106";
// Identity texts of the readers when the key file is missing, empty, or
// the PVR key is empty.
constexpr char kKeyFileMissing[] = "Error 0200";
constexpr char kKeyFileEmpty[] = "Error 0104";
constexpr char kPvrKeyEmpty[] = "Error 000B";
constexpr char kHdcp2Missing[] = "~~ /AA 0/ HDCP2 is NULL";
// Followed by the converted image's size in bytes, in decimal.
constexpr char kKeyBinSize[] = "KEY BIN File Size = ";
// The end of every key removal.
constexpr char kDeleted[] = "OK:0000";
// The work file of a transfer could not be created.
constexpr char kCreateFileFail[] = "~~ Create file fail";
// The end of a key transfer: its start, and its last line after the
// hand-over of the image to the key store. Misspelt ("wirte"), and kept
// byte for byte: PC sides in the field match these lines.
constexpr char kKeyTransferEnding[] = "~~ 0 wirte MAC Ending";
constexpr char kKeyHandedOver[] = "~~ 1 wirte MAC into tmp file.";
// The last line of a key transfer whose image the key store refused, in
// place of the hand-over line: nothing was stored.
constexpr char kKeyStoreFailed[] = "~~ 1 wirte MAC into key store failed.";

// ---- Composing lines at compile time -------------------------------------------

// A text of N bytes including its terminating zero.
template <size_t N>
struct Text {
    char chars[N];
};

// The parts one after the other, as one zero-terminated text:
// Join("\n", kBlockBegin, "\n").chars is "\n*KS*\n".
template <size_t... N>
constexpr Text<(N + ...) - sizeof...(N) + 1> Join(const char (&... parts)[N]) {
    Text<(N + ...) - sizeof...(N) + 1> out{};
    size_t at = 0;
    const char* const starts[] = {parts...};
    const size_t sizes[] = {N...};
    for (size_t p = 0; p < sizeof...(N); ++p) {
        for (size_t i = 0; i + 1 < sizes[p]; ++i) out.chars[at++] = starts[p][i];
    }
    return out;
}

}  // namespace zz::text

#endif
