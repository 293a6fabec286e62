// Inventory records of provisioning that the core's state changes do not
// cover: a TV that held a consumed image and was given a fresh one.
#ifndef ZUZUZIZEZAZ_INV_PROVISION_H
#define ZUZUZIZEZAZ_INV_PROVISION_H

#include <string>

#include "inventory.h"

namespace zz::pc::inventory {

// An audit line: the TV `fixture` held the consumed image `oldId` and was
// given `newId` in its place. The old image keeps its state (consumed: it
// did go into a TV once).
bool RecordReplaced(Inventory* pInventory, const std::string& actor, const std::string& oldId,
                    const std::string& newId, const std::string& fixture, std::string* pError);

}  // namespace zz::pc::inventory

#endif
