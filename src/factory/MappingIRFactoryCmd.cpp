// Placeholder until the factory command catalogue lands: no command is handled yet.
#include "AT_CmdManager.h"

bool AT_CmdManager::MappingIRFactoryCmd(FACTORY_CMD* /*pCmd*/) { return false; }
