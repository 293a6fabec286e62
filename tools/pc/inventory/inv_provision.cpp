/*
 * Helpers around provisioning that write an audit line, look up consumed key kinds and take a
 * station's name lock through the inventory's database. The two that use the database directly run
 * inside Guarded, so a DbError comes back as false with its text in pError.
 */
#include "inv_provision.h"

#include "pc_protocol.h"

namespace zz::pc::inventory {

bool RecordReplaced(Inventory* pInventory, const std::string& actor, const std::string& oldId,
                    const std::string& newId, const std::string& fixture, std::string* pError) {
    return pInventory->WriteAudit(actor, "replace", oldId, "TV " + fixture + " was given " + newId, pError);
}

bool ConsumedKeyKinds(Inventory* pInventory, std::vector<std::string>* pKinds, std::string* pError) {
    // Cleared before the query, so a failed call leaves no kinds from an earlier one.
    pKinds->clear();
    return Guarded(pError, [&] {
        for (const Row& row : pInventory->Database().Query("SELECT DISTINCT kind FROM key_images k WHERE "
                                                           "EXISTS (SELECT 1 FROM identities i WHERE i.id = "
                                                           "k.id AND i.state = 'consumed') ORDER BY kind"))
            if (row[0]) pKinds->push_back(*row[0]);
        return true;
    });
}

std::string StationRunningText(const std::string& station) {
    return "station " + Printable(station) +
           " is already running on this inventory (another process holds its lock)";
}

bool ProbeStationLock(Inventory* pInventory, const std::string& station, bool* pRunning,
                      std::string* pError) {
    return Guarded(pError, [&] {
        *pRunning = !pInventory->Database().LockStation(station);
        return true;
    });
}

}  // namespace zz::pc::inventory
