#include "pc_commands.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <fstream>
#include <sstream>

namespace zz::pc {

namespace {

bool Writable(const KeyKind& kind) { return kind.writeCommand != nullptr; }
bool Deletable(const KeyKind& kind) { return kind.deleteCommand != nullptr; }
bool Readable(const KeyKind&) { return true; }  // every kind has a read command

std::string Resolve(const std::string& baseDir, const std::string& path) {
    if (path.empty() || path[0] == '/' || baseDir.empty() || baseDir == ".") return path;
    return baseDir + "/" + path;
}

Result Failure(Outcome outcome, const std::string& error) {
    Result result;
    result.outcome = outcome;
    result.error = error;
    return result;
}

Result UsageError(const std::string& error) { return Failure(Outcome::kUsage, error); }

// The largest key image file read: Intel HEX of the largest image in
// one-byte records with CR LF is 120 KiB.
constexpr size_t kMaxKeyImageFile = 1u << 20;

// A factory request's CMD IDX VALUE... as bytes; false with the reason.
bool FactoryBytes(const Request& request, std::vector<uint8_t>* pBytes, std::string* pError) {
    pBytes->clear();
    for (const std::string& text : request.bytes) {
        uint8_t byte = 0;
        if (!ParseHexByte(text, &byte)) {
            *pError = "\"" + text + "\" is not a hexadecimal byte";
            return false;
        }
        pBytes->push_back(byte);
    }
    if (pBytes->size() < 2) {
        *pError = "a factory frame needs CMD and IDX";
        return false;
    }
    return true;
}

}  // namespace

void AddStepCommands(CLI::App* pApp, Request* pRequest) {
    Request& r = *pRequest;
    auto kind = [&r](Request::Kind k) { return [&r, k] { r.kind = k; }; };

    CLI::App* at = pApp->add_subcommand("at", "Send at+wtest=TYPE,SUBTYPE[,P...] and check the answer block");
    at->add_option("fields", r.text, "TYPE,SUBTYPE[,P...]")->required();
    at->callback(kind(Request::kAt));

    CLI::App* factory =
        pApp->add_subcommand("factory", "Send a factory frame CMD IDX [VALUE...] (hexadecimal bytes)");
    factory->add_option("bytes", r.bytes, "CMD IDX [VALUE...]")->required()->expected(2, 2 + kMaxFrameValues);
    factory->callback(kind(Request::kFactory));

    CLI::App* write =
        pApp->add_subcommand("write-key", "Send a key image (Intel HEX, or binary made into HEX lines)");
    write->add_option("kind", r.keyKind, "Key kind")
        ->required()
        ->check(CLI::IsMember(KeyKindNames(Writable)));
    write->add_option("file", r.file, "Image file")->required();
    write->add_option("--format", r.format, "auto, hex or bin")->check(CLI::IsMember({"auto", "hex", "bin"}));
    write->add_option("--line-bytes", r.lineBytes, "Data bytes a line for a binary image")
        ->check(CLI::IsMember({16, 32}));
    write->callback(kind(Request::kWriteKey));

    CLI::App* mac = pApp->add_subcommand("set-mac", "Hand a MAC address to the TV");
    mac->add_option("mac", r.text, "The address text")->required();
    mac->callback(kind(Request::kSetMac));

    CLI::App* read = pApp->add_subcommand("read", "Read a stored identity back");
    read->add_option("kind", r.keyKind, "Key kind")->required()->check(CLI::IsMember(KeyKindNames(Readable)));
    read->callback(kind(Request::kRead));

    CLI::App* del = pApp->add_subcommand("delete", "Remove the key files of a kind");
    del->add_option("kind", r.keyKind, "Key kind")->required()->check(CLI::IsMember(KeyKindNames(Deletable)));
    del->callback(kind(Request::kDelete));

    CLI::App* level = pApp->add_subcommand("loglevel", "Set the kernel ring log's level (1 to 4)");
    level->add_option("level", r.level, "Level")->required()->check(CLI::Range(1, 4));
    level->callback(kind(Request::kLogLevel));

    CLI::App* target =
        pApp->add_subcommand("logtarget", "Send the ring log to the serial line (tty) or keep it (ram)");
    target->add_option("target", r.text, "tty or ram")->required()->check(CLI::IsMember({"tty", "ram"}));
    target->callback(kind(Request::kLogTarget));

    pApp->add_subcommand("wait-start", "Wait for the start marker the TV sends when its command port starts")
        ->callback(kind(Request::kWaitStart));
    pApp->add_subcommand("stop", "Send the stop byte that ends the TV's command port")
        ->callback(kind(Request::kStop));
}

bool ValidateRequest(const Request& request, std::string* pError) {
    std::vector<uint8_t> bytes;
    switch (request.kind) {
        case Request::kAt:
            switch (CheckAtFields(request.text, pError)) {
                case AtFields::kValid:
                    return true;
                case AtFields::kNoSubtype:
                    // As a step or a command line: "at 37" is missing its subtype.
                    *pError = "a subtype is needed: at TYPE,SUBTYPE[,P...]";
                    return false;
                case AtFields::kMalformed:
                    return false;
            }
            return false;
        case Request::kFactory:
            return FactoryBytes(request, &bytes, pError);
        case Request::kSetMac:
            return ValidMacText(request.text, pError);
        default:
            return true;
    }
}

bool ParseStep(const std::vector<std::string>& args, Request* pRequest, std::string* pError) {
    CLI::App app{"step"};
    *pRequest = Request();
    AddStepCommands(&app, pRequest);
    app.require_subcommand(1);
    if (args.empty()) {
        *pError = "no command";
        return false;
    }
    const std::string& command = args[0];
    if (app.get_subcommands([&command](CLI::App* pCommand) { return pCommand->get_name() == command; })
            .empty()) {
        *pError = "unknown command '" + Printable(command) + "'";
        return false;
    }
    std::vector<std::string> reversed(args.rbegin(), args.rend());
    std::string reason;
    try {
        app.parse(reversed);
    } catch (const CLI::ParseError& e) {
        reason = e.what();
    }
    if (reason.empty() && ValidateRequest(*pRequest, &reason)) return true;
    *pError = command + ": " + reason;
    return false;
}

bool ParseHexByte(const std::string& text, uint8_t* pByte) {
    std::string digits =
        text.compare(0, 2, "0x") == 0 || text.compare(0, 2, "0X") == 0 ? text.substr(2) : text;
    if (digits.empty() || digits.size() > 2) return false;
    char* pEnd = nullptr;
    unsigned long value = strtoul(digits.c_str(), &pEnd, 16);
    if (*pEnd != '\0') return false;
    *pByte = static_cast<uint8_t>(value);
    return true;
}

bool InputReadable(const std::string& path, std::string* pError) {
    // Not blocking: a FIFO without a writer is not waited for.
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        *pError = "cannot read " + path + ": " + strerror(errno);
        return false;
    }
    struct stat st;
    bool directory = fstat(fd, &st) == 0 && S_ISDIR(st.st_mode);
    close(fd);
    if (directory) {
        *pError = "cannot read " + path + ": " + strerror(EISDIR);
        return false;
    }
    return true;
}

bool ReadInputFile(const std::string& path, std::string* pContent, std::string* pError) {
    if (!InputReadable(path, pError)) return false;
    std::ifstream in(path);
    if (!in) {
        *pError = "cannot read " + path;
        return false;
    }
    std::ostringstream content;
    content << in.rdbuf();
    *pContent = content.str();
    return true;
}

std::string DirectoryOf(const std::string& path) {
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? "." : path.substr(0, slash == 0 ? 1 : slash);
}

std::string BaseName(const std::string& path) {
    size_t slash = path.rfind('/');
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    size_t dot = name.rfind('.');
    return dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
}

std::vector<std::string> RequestInputs(const Request& request, const std::string& baseDir) {
    if (request.kind == Request::kWriteKey) return {Resolve(baseDir, request.file)};
    return {};
}

bool LoadKeyImage(const std::string& path, const std::string& format, size_t lineBytes, HexImage* pImage,
                  std::string* pError, Outcome* pOutcome) {
    Outcome ignored;
    if (pOutcome == nullptr) pOutcome = &ignored;
    *pOutcome = Outcome::kInputMissing;
    if (!InputReadable(path, pError)) return false;
    // Only a regular file is read, and only as far as a key image file can
    // go: a device, a FIFO or a huge file named by mistake neither blocks
    // nor fills the memory.
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    struct stat st;
    if (fd < 0 || fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        *pError = "cannot read " + path + ": " + (fd < 0 ? strerror(errno) : "not a regular file");
        if (fd >= 0) close(fd);
        return false;
    }
    std::string bytes;
    char buffer[4096];
    ssize_t n = 0;
    while (bytes.size() <= kMaxKeyImageFile && (n = read(fd, buffer, sizeof buffer)) > 0)
        bytes.append(buffer, static_cast<size_t>(n));
    int readError = errno;
    close(fd);
    if (n < 0) {
        *pError = "cannot read " + path + ": " + strerror(readError);
        return false;
    }
    if (bytes.size() > kMaxKeyImageFile) {
        *pError =
            path + ": larger than the " + std::to_string(kMaxKeyImageFile) + " bytes a key image file has";
        *pOutcome = Outcome::kUsage;
        return false;
    }
    bool hex = format == "hex" || (format == "auto" && LooksLikeHexText(bytes));
    std::string reason;
    bool ok =
        hex ? ImageFromHexText(bytes, pImage, &reason)
            : ImageFromBinary(std::vector<uint8_t>(bytes.begin(), bytes.end()), lineBytes, pImage, &reason);
    if (!ok) {
        *pError = path + ": " + reason;
        *pOutcome = Outcome::kUsage;
    }
    return ok;
}

Result Execute(Session* pSession, const Request& request, const std::string& baseDir,
               KeyTransferStats* pStats) {
    Session& session = *pSession;
    switch (request.kind) {
        case Request::kAt:
            return session.At(request.text);
        case Request::kFactory: {
            std::vector<uint8_t> bytes;
            std::string error;
            if (!FactoryBytes(request, &bytes, &error)) return UsageError(error);
            return session.Factory(bytes[0], bytes[1], std::vector<uint8_t>(bytes.begin() + 2, bytes.end()));
        }
        case Request::kWriteKey: {
            HexImage image;
            std::string error;
            Outcome outcome = Outcome::kUsage;
            if (!LoadKeyImage(Resolve(baseDir, request.file), request.format, request.lineBytes, &image,
                              &error, &outcome)) {
                return Failure(outcome, error);
            }
            return session.WriteKey(*FindKeyKind(request.keyKind), image, pStats);
        }
        case Request::kSetMac:
            return session.SetMac(request.text);
        case Request::kRead:
            return session.Read(*FindKeyKind(request.keyKind));
        case Request::kDelete:
            return session.Delete(*FindKeyKind(request.keyKind));
        case Request::kLogLevel:
            return session.LogLevel(request.level);
        case Request::kLogTarget:
            return session.LogTarget(request.text);
        case Request::kWaitStart:
            return session.WaitStart();
        case Request::kStop:
            return session.Stop();
        case Request::kNone:
            break;
    }
    return UsageError("no command");
}

void ProgressBar::Update(size_t done, size_t total) {
    if (total == 0) return;
    uint64_t now = MonotonicUs();
    if (m_startUs == 0) m_startUs = now;
    int percent = static_cast<int>(done * 100 / total);
    if (percent == m_lastPercent && done != total) return;
    m_lastPercent = percent;
    const int kWidth = 40;
    int filled = static_cast<int>(done * kWidth / total);
    double seconds = static_cast<double>(now - m_startUs) / 1e6;
    fprintf(m_pOut, "\r[%-*s] %3d%%  %zu/%zu lines  %.1f lines/s", kWidth, std::string(filled, '#').c_str(),
            percent, done, total, seconds > 0 ? done / seconds : 0.0);
    if (done == total) fputc('\n', m_pOut);
    fflush(m_pOut);
}

}  // namespace zz::pc
