// Placeholder until key provisioning lands: no provisioning line is taken yet.
#include "AT_CmdManager.h"
#include "provisioning.h"

namespace zz {

bool RouteProvisioningLine(AT_CmdManager& /*manager*/) { return false; }

}  // namespace zz
