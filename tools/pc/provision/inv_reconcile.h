// Settling what a broken-off run left open: the identities one station
// reserved to one TV's port that are still without a verdict are checked
// against what the TV on that port itself reports. A reservation belongs to
// a station, a run and a TV, and a port's name is not a TV: the TV on the
// port is that reservation's TV only when it holds another identity
// reserved to the same TV (the same record, or the same run and fixture
// with no record yet). Held by the TV: consumed, and recorded to that TV.
// Shown not held (its reader shows another identity or none) by the TV
// proven to be the reservation's: free again. A MAC, which cannot be read
// back, is bound to its proven TV: consumed and recorded. Anything else
// stays in doubt, with the reason.
#ifndef ZUZUZIZEZAZ_INV_RECONCILE_H
#define ZUZUZIZEZAZ_INV_RECONCILE_H

#include <string>
#include <vector>

#include "inv_records.h"
#include "inventory.h"
#include "pc_session.h"

namespace zz::pc::inventory {

// What became of one identity.
struct Settled {
    std::string kind, id;
    std::string from, to;  // states; `to` equals `from` when it was left so
    std::string why;
};

struct ReconcileResult {
    std::string station;  // whose reservations were in question
    std::vector<Settled> settled;
    std::string recordId;  // of the record naming what the TV holds; empty: none
    // What reconcile lacked to settle them (the vault key, for key images):
    // the reason then names what it wanted ("key images are in question on
    // PORT"), RunNeedText says the lack, whoever started it how it is given.
    RunNeed need = RunNeed::kNone;
};

// Checks the line of the TV on `port` (ending a transfer left open), reads
// every kind in question and settles the identities the station
// `context.station` reserved to that port; other stations' are not touched.
// `pVault` may be null when no key image is in question. False with the
// reason when the line check fails or the database cannot be changed; what
// was settled before then stays settled and is in pResult.
bool Reconcile(Inventory* pInventory, Session* pSession, const std::string& port, const Vault* pVault,
               const RecordContext& context, ReconcileResult* pResult, std::string* pError);

// The lines `inventory reconcile` prints.
std::string ReconcileText(const ReconcileResult& result);

}  // namespace zz::pc::inventory

#endif
