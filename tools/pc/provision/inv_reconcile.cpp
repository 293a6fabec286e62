#include "inv_reconcile.h"

#include <map>
#include <optional>
#include <set>

namespace zz::pc::inventory {

namespace {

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
    Result result = pSession->Factory(kSerialCommand, kSerialReadIndex, {0x00});
    if (result.outcome != Outcome::kOk) {
        shown.why = "the serial number read failed: " + result.error;
        return shown;
    }
    for (const std::string& line : SplitLines(result.answer)) {
        if (!SerialOfAnswer(line, &shown.held)) continue;
        shown.known = true;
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
    if (result.outcome != Outcome::kOk) {
        shown.why =
            "read " + std::string(kind.name) + ": " + OutcomeName(result.outcome) + ": " + result.error;
        return shown;
    }
    const std::vector<std::string>& lines = result.lines;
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
    bool has = pInventory->OpenIdentity(id, vault, &lines, &error);
    for (std::string& line : lines) Wipe(&line);
    return has;
}

std::string Text(const std::optional<std::string>& value) { return value ? *value : std::string(); }

// One identity as (kind, id).
using Named = std::pair<std::string, std::string>;

// The other identities of the TV `identity` was reserved for: those of the
// latest record of its run that names it, or (no record names it: its
// station ended first) those its station reserved in the same run to the
// same fixture and port that no record of the run names. A TV that holds
// one of them is that TV.
std::vector<Named> SameTv(Db& db, const Identity& identity) {
    std::vector<Named> same;
    const Reservation& r = identity.reservation;
    std::vector<Row> rows = db.Query(
        "SELECT MAX(ri.record_id) FROM record_identities ri JOIN tv_records t ON t.id = ri.record_id WHERE "
        "ri.identity_id = $1 AND t.run_id = $2 HAVING MAX(ri.record_id) IS NOT NULL",
        {identity.id, r.runId});
    if (!rows.empty()) {
        // Of the record's identities, those that still prove its TV: a
        // consumed one is never handed out again; any other one only while
        // it is still reserved to that TV.
        rows = db.Query(
            "SELECT ri.kind, ri.identity_id FROM record_identities ri JOIN identities i ON i.id = "
            "ri.identity_id WHERE ri.record_id = $1 AND (i.state = 'consumed' OR (i.station = $2 AND "
            "i.run_id "
            "= $3 AND i.fixture = $4))",
            {FirstInt(rows), r.station, r.runId, r.fixture});
    } else {
        rows = db.Query(
            "SELECT kind, id FROM identities i WHERE station = $1 AND run_id = $2 AND fixture = $3 AND port "
            "= "
            "$4 AND NOT EXISTS (SELECT 1 FROM record_identities ri JOIN tv_records t ON t.id = "
            "ri.record_id WHERE ri.identity_id = i.id AND t.run_id = $2)",
            {r.station, r.runId, r.fixture, r.port});
    }
    for (const Row& row : rows) {
        if (Text(row[1]) != identity.id) same.emplace_back(Text(row[0]), Text(row[1]));
    }
    return same;
}

// The kinds the TV can show: a MAC cannot be read back over the console.
bool Readable(const std::string& kind) { return kind != kMacKind; }

// What is in question on a port: the identities the station reserved to
// it without a verdict, and for each the other identities of its TV.
struct OpenOnPort {
    std::vector<Identity> open;
    std::vector<std::vector<Named>> sameTv;  // one a `open` entry
    std::set<std::string> kinds;             // of all of them
};

bool FindOpen(Inventory* pInventory, const std::string& station, const std::string& port, OpenOnPort* pOpen,
              std::string* pError) {
    if (!pInventory->Unsettled(station, port, &pOpen->open, pError)) return false;
    // Each one's TV, by the other identities reserved to it.
    if (!Guarded(pError, [&] {
            for (const Identity& identity : pOpen->open)
                pOpen->sameTv.push_back(SameTv(pInventory->Database(), identity));
            return true;
        }))
        return false;
    for (size_t i = 0; i < pOpen->open.size(); ++i) {
        pOpen->kinds.insert(pOpen->open[i].kind);
        for (const Named& other : pOpen->sameTv[i]) pOpen->kinds.insert(other.first);
    }
    return true;
}

// What the TV shows of every kind in question, read once a kind; the
// identity lines it reported go to `pReported`.
std::map<std::string, Shown> ReadKinds(Inventory* pInventory, Session* pSession,
                                       const std::set<std::string>& kinds, const Vault* pVault,
                                       std::vector<std::string>* pReported) {
    std::map<std::string, Shown> shown;
    for (const std::string& kind : kinds) {
        if (!Readable(kind)) {
            shown[kind].why = "a MAC cannot be read back over the console";
        } else if (kind == kSerialKind) {
            shown[kind] = ReadSerial(pSession, pReported);
        } else if (const KeyKind* pKind = FindKeyKind(kind); pKind != nullptr && pKind->readLines > 0) {
            std::string error;
            shown[kind] = ReadKey(pInventory, pSession, *pKind, *pVault, pReported, &error);
        } else {
            shown[kind].why = "the TV's reader of " + kind + " reports nothing to compare";
        }
    }
    return shown;
}

// What reconcile does with one identity.
enum class Verdict { kKeep, kDoubt, kConsume, kFree };

// The verdict on `identity` from what the TV shows of its kind (`seen`)
// and the identity of the same TV it holds (`proof`, empty: none), with
// its reason in `pSettled->why`.
Verdict Judge(Inventory* pInventory, const Vault* pVault, const Identity& identity, const Shown& seen,
              const std::string& proof, const std::string& port, Settled* pSettled) {
    const std::string notProven = "the TV on " + port + " is not shown to be the TV of its reservation (" +
                                  identity.reservation.fixture + ", run " + identity.reservation.runId +
                                  "): it holds no other identity reserved to that TV";
    if (seen.known && seen.held == identity.id) {
        pSettled->why = "the TV holds it";
        return Verdict::kConsume;
    }
    if (identity.state == State::kConsumed) {
        // Its run consumed it and ended before the record: kept as it
        // is, and recorded to its TV once that TV is proven on the port.
        if (!Readable(identity.kind) && !proof.empty()) {
            pSettled->why = "its TV holds " + proof;
            return Verdict::kConsume;
        }
        pSettled->why = (seen.known ? "the TV shows it lacks it" : seen.why) + ": left so";
        return Verdict::kKeep;
    }
    if (!Readable(identity.kind)) {
        pSettled->why = proof.empty() ? seen.why + " and " + notProven + ": left so"
                                      : "bound to the TV that holds " + proof;
        return proof.empty() ? Verdict::kDoubt : Verdict::kConsume;
    }
    if (!seen.known) {
        pSettled->why = seen.why + ": left so";
    } else if (IsKeyKind(identity.kind) && !HasIdentity(pInventory, identity.id, *pVault)) {
        pSettled->why = "its reader reports nothing to compare it with: left so";
    } else if (proof.empty()) {
        // Another TV may stand on the port: the one it went to may hold it.
        pSettled->why = notProven + ": left so";
    } else {
        pSettled->why = (seen.held.empty() ? "the TV holds none" : "the TV holds " + seen.held) +
                        ", and it is the TV of the reservation (it holds " + proof + ")";
        return Verdict::kFree;
    }
    return Verdict::kDoubt;
}

// Puts `identity` in the state its verdict gives (`pSettled->to`); false
// when the database cannot be changed.
bool Apply(Inventory* pInventory, Verdict verdict, const Identity& identity, const std::string& port,
           Settled* pSettled, std::string* pError) {
    bool ok = true;
    switch (verdict) {
        case Verdict::kKeep:
            break;
        case Verdict::kDoubt:
            if (identity.state != State::kInDoubt)
                ok = pInventory->MarkInDoubt(identity.id, "reconcile on " + port + ": " + pSettled->why,
                                             pError);
            if (ok) pSettled->to = StateName(State::kInDoubt);
            break;
        case Verdict::kConsume:
            if (identity.state != State::kConsumed) ok = pInventory->MarkConsumed(identity.id, pError);
            if (ok) pSettled->to = StateName(State::kConsumed);
            break;
        case Verdict::kFree:
            ok = pInventory->ReleaseNeverSent(identity.id, "reconcile on " + port + ": " + pSettled->why,
                                              pError);
            if (ok) pSettled->to = StateName(State::kFree);
            break;
    }
    return ok;
}

// The record of what reconcile found the TV on `port` holding, before its
// identities are added.
TvRecord ReconcileRecord(const RecordContext& context, const std::string& port,
                         const std::vector<std::string>& reported) {
    TvRecord record;
    record.station = context.station;
    record.port = port;
    record.operatorName = context.operatorName;
    record.sequence = "inventory reconcile";
    record.toolVersion = ToolVersion();
    record.result = "reconciled";
    record.reported = reported;
    record.startedAt = Inventory::NowUtc();
    return record;
}

// The audit line of what was settled and, when the TV holds any of it, its
// record.
bool RecordReconcile(Inventory* pInventory, const RecordContext& context, const std::string& port,
                     TvRecord* pRecord, ReconcileResult* pResult, std::string* pError) {
    pRecord->endedAt = Inventory::NowUtc();
    std::string summary;
    for (const Settled& s : pResult->settled)
        summary += (summary.empty() ? "" : "; ") + s.id + " " + s.from + " -> " + s.to;
    if (!pInventory->WriteAudit(context.operatorName, "reconcile", "port " + port, summary, pError)) {
        *pError = "audit log: " + *pError;
        return false;
    }
    if (pRecord->identities.empty()) return true;
    if (pRecord->fixture.empty()) pRecord->fixture = port;
    if (!Records(pInventory).Store(pRecord, pError)) return false;
    pResult->recordId = pRecord->id;
    return true;
}

}  // namespace

bool Reconcile(Inventory* pInventory, Session* pSession, const std::string& port, const Vault* pVault,
               const RecordContext& context, ReconcileResult* pResult, std::string* pError) {
    *pResult = ReconcileResult();
    pResult->station = context.station;
    OpenOnPort open;
    if (!FindOpen(pInventory, context.station, port, &open, pError)) return false;
    bool needsVault = false;
    for (const std::string& kind : open.kinds) needsVault = needsVault || IsKeyKind(kind);
    if (needsVault && (pVault == nullptr || !pInventory->CheckVault(*pVault, pError))) {
        if (pVault == nullptr) {
            *pError = "key images are in question on " + port;
            pResult->need = RunNeed::kVaultKey;
        }
        return false;
    }
    if (open.open.empty()) return true;

    Result line = pSession->CheckLine();
    if (line.outcome != Outcome::kOk) {
        *pError = "the line to the TV on " + port + ": " + line.error;
        return false;
    }
    std::vector<std::string> reported;
    std::map<std::string, Shown> shown = ReadKinds(pInventory, pSession, open.kinds, pVault, &reported);
    auto holds = [&](const std::string& kind, const std::string& id) {
        const Shown& seen = shown[kind];
        return seen.known && seen.held == id;
    };
    TvRecord record = ReconcileRecord(context, port, reported);
    for (size_t i = 0; i < open.open.size(); ++i) {
        const Identity& identity = open.open[i];
        // The identity of the same TV that proves the TV on the port is this one's.
        std::string proof;
        for (const Named& other : open.sameTv[i]) {
            if (proof.empty() && holds(other.first, other.second)) proof = other.first + " " + other.second;
        }
        Settled settled{identity.kind, identity.id, StateName(identity.state), StateName(identity.state), ""};
        const Verdict verdict =
            Judge(pInventory, pVault, identity, shown[identity.kind], proof, port, &settled);
        if (!Apply(pInventory, verdict, identity, port, &settled, pError)) return false;
        if (verdict == Verdict::kConsume) {
            record.fixture = identity.reservation.fixture;
            record.runId = identity.reservation.runId;
            record.identities.push_back({identity.kind, identity.id, settled.to, "given"});
        }
        pResult->settled.push_back(settled);
    }
    return RecordReconcile(pInventory, context, port, &record, pResult, pError);
}

std::string ReconcileText(const ReconcileResult& result) {
    // Another station's reservations on a port of this name are not looked at.
    if (result.settled.empty())
        return "nothing of station " + Printable(result.station) + " reserved or in doubt on this port\n";
    std::string out;
    for (const Settled& s : result.settled) {
        out += s.kind + " " + s.id + ": " + s.from + " -> " + s.to + " (" + Printable(s.why) + ")\n";
    }
    if (!result.recordId.empty()) out += "recorded to the TV as record " + result.recordId + "\n";
    return out;
}

}  // namespace zz::pc::inventory
