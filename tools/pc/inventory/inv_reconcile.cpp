/*
 * Settles the open identities of one port by comparing them with what the TV answers. Reconcile
 * gathers them, checks the line, and collects one Shown per kind through ReadSerial or ReadKey;
 * then it moves each identity to consumed, in doubt or free. Only a Shown that is known can free
 * or consume anything. At the end one audit row sums up the moves, and a TV record is stored if
 * the TV held any of the identities.
 */
#include "inv_reconcile.h"

#include <map>
#include <set>

namespace zz::pc::inventory {

namespace {

// The serial number read frame's answer starts so; the 16 characters follow
// (fewer when the TV's number holds a zero byte).
constexpr char kSerialAnswer[] = "SN : ";

// A final newline adds no empty line, but blank lines inside are kept: "a\n\nb\n" gives "a", ""
// and "b". Text without a newline at its end still yields its last piece.
std::vector<std::string> SplitLines(const std::string& text) {
    std::vector<std::string> lines;
    for (size_t start = 0; start < text.size();) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

// What the TV showed of one kind.
struct Shown {
    bool known = false;  // the TV's answer proves what it holds (`held` empty: none of this inventory)
    std::string held;    // the id of this inventory it holds
    std::string why;     // why nothing is known
};

// Reads the serial number; the TV holds `held` when it reports it.
Shown ReadSerial(Session* pSession, std::vector<std::string>* pReported) {
    Shown shown;
    Result result = pSession->Factory(0x55, 0x00, {0x00});
    if (result.outcome != Outcome::kOk) {
        shown.why = "the serial number read failed: " + result.error;
        return shown;
    }
    for (const std::string& line : SplitLines(result.answer)) {
        // sizeof counts the terminating zero, hence the minus one: 5 characters are compared, and
        // "SN : ABC" leaves "ABC". Other lines of the answer are skipped.
        if (line.compare(0, sizeof kSerialAnswer - 1, kSerialAnswer) != 0) continue;
        // The prefix alone is proof, even with nothing after it: `held` is then empty, which means
        // the TV has no serial number, and an open one can be freed.
        shown.known = true;
        shown.held = line.substr(sizeof kSerialAnswer - 1);
        if (!shown.held.empty()) pReported->push_back(line);
        return shown;
    }
    shown.why = "the serial number answer \"" + Printable(result.answer) + "\" names none";
    return shown;
}

// Reads a key kind's identity and looks it up among the stored images.
Shown ReadKey(Inventory* pInventory, Session* pSession, const KeyKind& kind, const Vault& vault,
              std::vector<std::string>* pReported, std::string* pError) {
    Shown shown;
    Result result = pSession->Read(kind);
    if (result.outcome == Outcome::kFailed) {
        // The reader printed its error text: the key file is missing or empty.
        shown.known = true;
        return shown;
    }
    // Any other outcome proves nothing about the key, so `known` stays false and the identity ends
    // in doubt instead of being freed.
    if (result.outcome != Outcome::kOk) {
        shown.why =
            "read " + std::string(kind.name) + ": " + OutcomeName(result.outcome) + ": " + result.error;
        return shown;
    }
    const std::vector<std::string>& lines = result.lines;
    // A failed lookup is not the same as finding no match: it leaves the kind unknown, so no
    // identity is released because of it.
    if (!pInventory->FindByIdentity(kind.name, lines, vault, &shown.held, pError)) {
        shown.why = *pError;
        return shown;
    }
    pReported->insert(pReported->end(), lines.begin(), lines.end());
    shown.known = true;
    return shown;
}

// True when the TV's reader reports an identity for the stored image, so
// that another identity (or none) proves the TV does not hold it.
bool HasIdentity(Inventory* pInventory, const std::string& id, const Vault& vault) {
    std::vector<std::string> lines;
    std::string error;
    // False also covers an image that could not be opened. The error text is dropped because the
    // caller treats both cases alike and leaves the identity in doubt.
    bool has = pInventory->OpenIdentity(id, vault, &lines, &error);
    for (std::string& line : lines) Wipe(&line);
    return has;
}

// Lets a DbError escape, so the call belongs inside Guarded.
void Audit(Db& db, const std::string& actor, const std::string& port, const std::string& detail) {
    db.Execute("INSERT INTO audit (at, who, action, item, detail) VALUES ($1, $2, $3, $4, $5)",
               {Inventory::NowUtc(), actor, std::string("reconcile"), "port " + port, detail});
}

}  // namespace

bool Reconcile(Inventory* pInventory, Session* pSession, const std::string& port, const Vault* pVault,
               const RecordContext& context, ReconcileResult* pResult, std::string* pError) {
    *pResult = ReconcileResult();
    std::vector<Identity> open;
    for (State state : {State::kReserved, State::kInDoubt}) {
        std::vector<Identity> some;
        if (!pInventory->List(state, &some, pError)) return false;
        for (Identity& identity : some)
            if (identity.reservation.port == port) open.push_back(std::move(identity));
    }
    // A set, so that several open identities of one kind cost a single read of the TV.
    std::set<std::string> kinds;
    for (const Identity& identity : open) kinds.insert(identity.kind);
    bool needsVault = false;
    for (const std::string& kind : kinds) needsVault = needsVault || IsKeyKind(kind);
    // Checked before the TV is touched or any state changes. The later uses of *pVault rely on
    // this: they are reached only for key kinds, for which a null vault has been turned away here.
    if (needsVault && (pVault == nullptr || !pInventory->CheckVault(*pVault, pError))) {
        if (pVault == nullptr) *pError = "key images are in question on " + port + ": --vault-key FILE";
        return false;
    }
    // With nothing open the TV is not contacted at all, and the empty result makes ReconcileText
    // say so.
    if (open.empty()) return true;

    Result line = pSession->CheckLine();
    if (line.outcome != Outcome::kOk) {
        *pError = "the line to the TV on " + port + ": " + line.error;
        return false;
    }
    // What the TV shows of every kind in question, read once a kind.
    std::map<std::string, Shown> shown;
    std::vector<std::string> reported;
    for (const std::string& kind : kinds) {
        if (kind == kMacKind) {
            shown[kind].why = "a MAC cannot be read back over the console";
        } else if (kind == kSerialKind) {
            shown[kind] = ReadSerial(pSession, &reported);
        } else {
            // The error stays local because one unreadable kind must not stop the others; its
            // reason travels in Shown::why. Whatever is neither MAC nor serial is taken for a key
            // kind here, so a new sort of kind needs its own branch above.
            std::string error;
            shown[kind] = ReadKey(pInventory, pSession, *FindKeyKind(kind), *pVault, &reported, &error);
        }
    }

    TvRecord record;
    record.station = context.station;
    record.port = port;
    record.operatorName = context.operatorName;
    record.sequence = "inventory reconcile";
    record.toolVersion = ToolVersion();
    record.result = "reconciled";
    record.reported = reported;
    record.startedAt = Inventory::NowUtc();
    for (const Identity& identity : open) {
        const Shown& seen = shown[identity.kind];
        // `to` starts equal to `from` and changes only after the database call has succeeded.
        Settled settled{identity.kind, identity.id, StateName(identity.state), StateName(identity.state), ""};
        bool ok = true;
        if (!seen.known) {
            settled.why = seen.why + ": left so";
            // An identity already in doubt needs no change; only a reserved one is moved.
            if (identity.state == State::kReserved)
                ok = pInventory->MarkInDoubt(identity.id, "reconcile on " + port + ": " + seen.why, pError);
            if (ok) settled.to = StateName(State::kInDoubt);
        } else if (seen.held == identity.id) {
            settled.why = "the TV holds it";
            ok = pInventory->MarkConsumed(identity.id, pError);
            if (ok) {
                settled.to = StateName(State::kConsumed);
                // If the TV holds several of the identities, the record takes fixture and run id
                // from the last one.
                record.fixture = identity.reservation.fixture;
                record.runId = identity.reservation.runId;
                record.identities.push_back({identity.kind, identity.id, settled.to, "given"});
            }
        } else if (IsKeyKind(identity.kind) && !HasIdentity(pInventory, identity.id, *pVault)) {
            // A different answer from the TV proves nothing when the stored image has no identity
            // to match it against. Freeing it could hand out an image that is already in a TV.
            settled.why = "its reader reports nothing to compare it with: left so";
            if (identity.state == State::kReserved)
                ok = pInventory->MarkInDoubt(identity.id, "reconcile on " + port + ": no identity to compare",
                                             pError);
            if (ok) settled.to = StateName(State::kInDoubt);
        } else {
            // The TV gave proof and it is not this identity. With A and B both open and the TV
            // reporting B, A is freed with "the TV holds B" while B becomes consumed.
            settled.why = seen.held.empty() ? "the TV holds none" : "the TV holds " + seen.held;
            ok = pInventory->ReleaseNeverSent(identity.id, "reconcile on " + port + ": " + settled.why,
                                              pError);
            if (ok) settled.to = StateName(State::kFree);
        }
        if (!ok) return false;
        pResult->settled.push_back(settled);
    }
    record.endedAt = Inventory::NowUtc();
    // One row covers the whole port, with entries joined as "ID1 x -> y; ID2 x -> z". It is
    // written even when nothing was found on the TV, and the lead tells its failure from that of a
    // state change.
    bool audited = Guarded(
        pError,
        [&] {
            std::string summary;
            for (const Settled& s : pResult->settled)
                summary += (summary.empty() ? "" : "; ") + s.id + " " + s.from + " -> " + s.to;
            Audit(pInventory->Database(), context.operatorName, port, summary);
            return true;
        },
        "audit log: ");
    if (!audited) return false;
    if (record.identities.empty()) return true;
    // Stands in when the reservation named no fixture.
    if (record.fixture.empty()) record.fixture = port;
    if (!Records(pInventory).Store(&record, pError)) return false;
    // The id is read only after Store has succeeded, so a non-empty recordId means a stored
    // record.
    pResult->recordId = record.id;
    return true;
}

std::string ReconcileText(const ReconcileResult& result) {
    if (result.settled.empty()) return "nothing reserved or in doubt on this port\n";
    std::string out;
    for (const Settled& s : result.settled) {
        out += s.kind + " " + s.id + ": " + s.from + " -> " + s.to + " (" + Printable(s.why) + ")\n";
    }
    if (!result.recordId.empty()) out += "recorded to the TV as record " + result.recordId + "\n";
    return out;
}

}  // namespace zz::pc::inventory
