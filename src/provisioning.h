// Key and identity provisioning lines of the text parser.
#ifndef ZUZUZIZEZAZ_SRC_PROVISIONING_H
#define ZUZUZIZEZAZ_SRC_PROVISIONING_H

class AT_CmdManager;

namespace zz {

// Routes the line in m_CmdLine through the provisioning steps of the
// parser ("set_mac ", the read, write and delete commands, and Intel HEX
// data while a transfer is in progress). Returns true when the parser must
// return 1 at once; false when it goes on with the AT command step.
bool RouteProvisioningLine(AT_CmdManager& manager);

}  // namespace zz

#endif
