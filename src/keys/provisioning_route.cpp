// The key-provisioning steps of the text parser: which line prefix starts
// which action, and the Intel HEX data step while a transfer is in progress.
#include <string.h>

#include "AT_CmdManager.h"
#include "keys/KeyStore.h"
#include "provisioning.h"

namespace zz {

namespace {

using keys::KeyKind;

enum class Then {
    ReturnOne,  // the parser returns 1 at once
    HexStep,    // on with the HEX data step and the AT command step
};

struct RouteRow {
    const char* prefix;  // compared byte for byte over its whole length
    void (*action)(AT_CmdManager&);
    Then then;
};

void ReadCIPlus(AT_CmdManager& m) {
    m.GetCIPlusHostID();
    m.GetCIPlusSerialNumber();
}

// First match decides.
constexpr RouteRow kRoutes[] = {
    {"set_mac ", &keys::SetMac, Then::ReturnOne},
    {"at+wtest=", nullptr, Then::HexStep},
    {"read mac", [](AT_CmdManager& m) { m.FactoryGetMACAddress(); }, Then::HexStep},
    {"read pvr", [](AT_CmdManager& m) { m.GetPVRId(); }, Then::HexStep},
    {"read cip", &ReadCIPlus, Then::HexStep},
    {"read hc2", [](AT_CmdManager& m) { m.GetHDCP20(); }, Then::HexStep},
    {"read dip", [](AT_CmdManager& m) { m.GetDHCP_IP(); }, Then::HexStep},
    {"read wdv", [](AT_CmdManager& m) { m.GetWidevineDeviceID(); }, Then::HexStep},
    {"read nfx", [](AT_CmdManager& m) { m.GetNetflixESN(); }, Then::HexStep},
    {"write mac", &keys::StartTransferOf<KeyKind::Mac>, Then::ReturnOne},
    {"write pvr", &keys::StartTransferOf<KeyKind::Mac>, Then::ReturnOne},
    {"write cip", &keys::StartTransferOf<KeyKind::Cip>, Then::ReturnOne},  // "write ciplus"
    {"write hc2", &keys::StartTransferOf<KeyKind::Hc2>, Then::ReturnOne},
    {"write dip", &keys::StartTransferOf<KeyKind::Dip>, Then::ReturnOne},
    {"write wdv", &keys::StartTransferOf<KeyKind::Wdv>, Then::ReturnOne},
    {"write nfx", &keys::StartTransferOf<KeyKind::Nfx>, Then::ReturnOne},
    {"delete pvr", &keys::RemoveKeyFilesOf<KeyKind::Mac>, Then::HexStep},
    {"delete cip", &keys::RemoveKeyFilesOf<KeyKind::Cip>, Then::HexStep},
    {"delete hc2", &keys::RemoveKeyFilesOf<KeyKind::Hc2>, Then::HexStep},
    {"delete dip", &keys::RemoveKeyFilesOf<KeyKind::Dip>, Then::HexStep},
    {"delete wdv", &keys::RemoveKeyFilesOf<KeyKind::Wdv>, Then::HexStep},
    {"delete nfx", &keys::RemoveKeyFilesOf<KeyKind::Nfx>, Then::HexStep},
};

}  // namespace

ProvisioningResult RouteProvisioningLine(AT_CmdManager& manager) {
    const char* pLine = reinterpret_cast<const char*>(AT_CmdManager::m_CmdLine);
    for (const RouteRow& row : kRoutes) {
        if (strncmp(pLine, row.prefix, strlen(row.prefix)) != 0) continue;
        if (row.action != nullptr) row.action(manager);
        if (row.then == Then::ReturnOne) return ProvisioningResult::ReturnOne;
        break;
    }
    // While a transfer is in progress every other line is HEX data; a chunk
    // that is not taken ends the line's handling with result 0.
    if (keys::TransferInProgress(manager) && !keys::HandleHexChunk(manager))
        return ProvisioningResult::ReturnZero;
    return ProvisioningResult::ParseAt;
}

}  // namespace zz
