// Settling what a broken-off run left open: the identities reserved to one
// TV's port that are reserved or in doubt are checked against what the TV
// itself reports. Held by the TV: consumed, and recorded to that TV. Provably
// not held (its reader shows another identity or none): free again. Anything
// the TV cannot show (a MAC, a reader that stays silent) stays in doubt.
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
    std::vector<Settled> settled;
    std::string recordId;  // of the record naming what the TV holds; empty: none
};

// Checks the line of the TV on `port` (ending a transfer left open), reads
// every kind in question and settles the identities reserved to that port.
// `pVault` may be null when no key image is in question. False with the
// reason when the line check fails or the database cannot be changed; what
// was settled before then stays settled and is in pResult.
bool Reconcile(Inventory* pInventory, Session* pSession, const std::string& port, const Vault* pVault,
               const RecordContext& context, ReconcileResult* pResult, std::string* pError);

// The lines `inventory reconcile` prints.
std::string ReconcileText(const ReconcileResult& result);

}  // namespace zz::pc::inventory

#endif
