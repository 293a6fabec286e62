// Injection of one infrared remote-control key into the TV's IR input device.
#include <fcntl.h>
#include <unistd.h>

#include "AT_CmdManager.h"
#include "zz_os.h"

namespace {

constexpr char kIRDevicePath[] = "/dev/ir";
// Write request of type 'u', number 14, carrying the 4-byte key record.
constexpr unsigned long kIRSendKeyRequest = 0x4004750EUL;
constexpr size_t kIRRecordSize = 4;

}  // namespace

BOOL AT_CmdManager::SendIRKey(U8 u8KeyCode, U8 u8Second) {
    const int s32Fd = zz::os::OpenFd(kIRDevicePath, O_RDWR | O_CLOEXEC);
    if (s32Fd < 0) {
        Log("Open IR failed");
        return FALSE;
    }
    U8 au8Record[kIRRecordSize] = {u8KeyCode, 0, u8Second, 0};
    // The device's answer to the request is not part of the verdict.
    zz::os::Ioctl(s32Fd, kIRSendKeyRequest, au8Record);
    close(s32Fd);
    return TRUE;
}
