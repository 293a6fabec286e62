// Key and identity provisioning lines of the text parser.
#ifndef ZUZUZIZEZAZ_SRC_PROVISIONING_H
#define ZUZUZIZEZAZ_SRC_PROVISIONING_H

class AT_CmdManager;

namespace zz {

// What the parser does once the provisioning steps have seen the line.
enum class ProvisioningResult {
    ReturnOne,   // return 1 at once ("set_mac ", a write command)
    ReturnZero,  // return 0 at once: a HEX chunk was refused or not stored
    ParseAt,     // go on with the AT command step
};

// Routes the line in m_CmdLine through the provisioning steps of the
// parser ("set_mac ", the read, write and delete commands, and Intel HEX
// data while a transfer is in progress).
ProvisioningResult RouteProvisioningLine(AT_CmdManager& manager);

}  // namespace zz

#endif
