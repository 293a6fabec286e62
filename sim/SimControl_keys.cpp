// Simulated control service: the key store and the MAC address.
#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "SimControl.h"

using zz::sim::Answer;
using zz::sim::JournalCall;

namespace {

const char kImageFile[] = "/OAD/BIN_tmp.bin";
const char kKeyFolder[] = "/ciplus";

// Key file of each kind code on the key partition.
const char* const kKeyFiles[] = {
    "/ciplus/pvrkey.bin",   "/ciplus/ci_plus.bin", "/ciplus/hdcp2.bin",
    "/ciplus/widevine.bin", "/ciplus/nfxkey.bin",  "/ciplus/dipkey.bin",
};

// Writes the bytes to a key file that only its owner can read: created
// owner-only, and an older file made owner-only before the first key byte
// goes in.
bool WriteOwnerOnly(const std::string& path, const std::string& bytes) {
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    bool ok = ::fchmod(fd, 0600) == 0;
    for (size_t done = 0; ok && done < bytes.size();) {
        ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        ok = n > 0;
        if (ok) done += static_cast<size_t>(n);
    }
    return ::close(fd) == 0 && ok;
}

// Copies the image work file to the key file of the kind; false when the
// kind is unknown or either file fails.
bool StoreImage(int kind) {
    if (kind < 0 || kind >= static_cast<int>(sizeof kKeyFiles / sizeof kKeyFiles[0])) return false;
    std::ifstream in(zz::sim::TvPath(kImageFile), std::ios::binary);
    if (!in) return false;
    std::string image((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The old key file, if any, stays as it was.
    if (zz::sim::ChangeRefused(kKeyFiles[kind])) return false;
    return WriteOwnerOnly(zz::sim::TvPath(kKeyFiles[kind]), image);
}

// Where the TV keeps its MAC and serial number across power loss.
const char kMacFile[] = "/config/tv_mac";
const char kSerialFile[] = "/config/tv_serial";

// Replaces a small file whole: the new content goes to a file beside it,
// renamed over the old one.
void ReplaceFile(const char* pLibraryPath, const std::string& content) {
    const std::string path = zz::sim::TvPath(pLibraryPath);
    const std::string work = path + ".new";
    if (WriteOwnerOnly(work, content)) {
        if (::rename(work.c_str(), path.c_str()) != 0) ::unlink(work.c_str());
    }
}

bool ReadWhole(const char* pLibraryPath, std::string* pContent) {
    std::ifstream in(zz::sim::TvPath(pLibraryPath), std::ios::binary);
    if (!in) return false;
    pContent->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return true;
}

}  // namespace

void zz::sim::SaveMac() {
    if (State().persistIdentities) ReplaceFile(kMacFile, State().mac);
}

void zz::sim::SaveSerial() {
    const SimState& s = State();
    if (s.persistIdentities)
        ReplaceFile(kSerialFile, std::string(reinterpret_cast<const char*>(s.serial), sizeof s.serial));
}

void zz::sim::LoadIdentities() {
    SimState& s = State();
    std::string content;
    if (ReadWhole(kMacFile, &content)) s.mac = content;
    if (ReadWhole(kSerialFile, &content) && content.size() == sizeof s.serial)
        memcpy(s.serial, content.data(), sizeof s.serial);
}

bool zz::sim::ChangeRefused(const std::string& libraryPath) {
    // "/ciplus//a", "/ciplus/a/" and "/ciplus/a" name the same file.
    auto normal = [](const std::string& text) {
        std::string path = std::filesystem::path(text).lexically_normal().string();
        while (path.size() > 1 && path.back() == '/') path.pop_back();
        return path;
    };
    std::string path = normal(libraryPath);
    const SimState& s = State();
    for (const std::string& immutable : s.immutableFiles) {
        if (normal(immutable) == path) return true;
    }
    std::string folder = kKeyFolder;
    return s.keyFolderReadOnly && path.compare(0, folder.size(), folder) == 0 &&
           (path.size() == folder.size() || path[folder.size()] == '/');
}

void SimControl::SetUpdatTypeForKeyWriting(uint8_t u8Kind) {
    JournalCall("SetUpdatTypeForKeyWriting", {std::to_string(u8Kind)});
    zz::sim::State().lastKeyKind = u8Kind;
}

int SimControl::ORV_Keywriting() {
    zz::sim::SimState& s = zz::sim::State();
    struct stat st;
    long size = ::stat(zz::sim::TvPath(kImageFile).c_str(), &st) == 0 ? static_cast<long>(st.st_size) : -1;
    JournalCall("ORV_Keywriting", {std::to_string(s.lastKeyKind), std::to_string(size)});
    int result = Answer("ORV_Keywriting", s.keywritingResult);
    if (result == 0) return 0;
    return StoreImage(s.lastKeyKind) ? result : 0;
}

void SimControl::SetKeyWritingMAC() { JournalCall("SetKeyWritingMAC"); }

void SimControl::HandleMACEvent(const char* pMac) {
    JournalCall("HandleMACEvent", {pMac});
    zz::sim::State().mac = pMac;
    zz::sim::SaveMac();
}

int SimControl::GetMACFromFactory() {
    JournalCall("GetMACFromFactory");
    return Answer("GetMACFromFactory", zz::sim::State().macFromFactory);
}
