// Inventory records of provisioning that the core's state changes do not
// cover: a TV that held a consumed image and was given a fresh one; and the
// station's name lock, which whoever settles a station's reservations takes.
#ifndef ZUZUZIZEZAZ_INV_PROVISION_H
#define ZUZUZIZEZAZ_INV_PROVISION_H

#include <string>
#include <vector>

#include "inventory.h"

namespace zz::pc::inventory {

// An audit line: the TV `fixture` held the consumed image `oldId` and was
// given `newId` in its place. The old image keeps its state (consumed: it
// did go into a TV once).
bool RecordReplaced(Inventory* pInventory, const std::string& actor, const std::string& oldId,
                    const std::string& newId, const std::string& fixture, std::string* pError);

// The key kinds of which this inventory has consumed images: those a TV
// known from an earlier run may hold.
bool ConsumedKeyKinds(Inventory* pInventory, std::vector<std::string>* pKinds, std::string* pError);

// What a station that holds its name lock is told by whoever wants it.
std::string StationRunningText(const std::string& station);

// Takes the name lock of `station` for as long as this inventory stays
// open, so that the station cannot run while its reservations are settled
// elsewhere (a reconcile, a release by hand). `*pRunning` true when its
// process holds the lock; false with the reason when the lock cannot be
// asked for.
bool ProbeStationLock(Inventory* pInventory, const std::string& station, bool* pRunning, std::string* pError);

}  // namespace zz::pc::inventory

#endif
