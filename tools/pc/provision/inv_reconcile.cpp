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

}  // namespace

bool Reconcile(Inventory* pInventory, Session* pSession, const std::string& port, const Vault* pVault,
               const RecordContext& context, ReconcileResult* pResult, std::string* pError) {
    *pResult = ReconcileResult();
    pResult->station = context.station;
    std::vector<Identity> open;
    if (!pInventory->Unsettled(context.station, port, &open, pError)) return false;
    // Each one's TV, by the other identities reserved to it.
    std::vector<std::vector<Named>> sameTv;
    if (!Guarded(pError, [&] {
            for (const Identity& identity : open) sameTv.push_back(SameTv(pInventory->Database(), identity));
            return true;
        }))
        return false;
    std::set<std::string> kinds;
    for (size_t i = 0; i < open.size(); ++i) {
        kinds.insert(open[i].kind);
        for (const Named& other : sameTv[i]) kinds.insert(other.first);
    }
    bool needsVault = false;
    for (const std::string& kind : kinds) needsVault = needsVault || IsKeyKind(kind);
    if (needsVault && (pVault == nullptr || !pInventory->CheckVault(*pVault, pError))) {
        if (pVault == nullptr) *pError = "key images are in question on " + port + ": --vault-key FILE";
        return false;
    }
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
        if (!Readable(kind)) {
            shown[kind].why = "a MAC cannot be read back over the console";
        } else if (kind == kSerialKind) {
            shown[kind] = ReadSerial(pSession, &reported);
        } else if (const KeyKind* pKind = FindKeyKind(kind); pKind != nullptr && pKind->readLines > 0) {
            std::string error;
            shown[kind] = ReadKey(pInventory, pSession, *pKind, *pVault, &reported, &error);
        } else {
            shown[kind].why = "the TV's reader of " + kind + " reports nothing to compare";
        }
    }
    auto holds = [&](const std::string& kind, const std::string& id) {
        const Shown& seen = shown[kind];
        return seen.known && seen.held == id;
    };

    TvRecord record;
    record.station = context.station;
    record.port = port;
    record.operatorName = context.operatorName;
    record.sequence = "inventory reconcile";
    record.toolVersion = ToolVersion();
    record.result = "reconciled";
    record.reported = reported;
    record.startedAt = Inventory::NowUtc();
    for (size_t i = 0; i < open.size(); ++i) {
        const Identity& identity = open[i];
        const Shown& seen = shown[identity.kind];
        // The identity of the same TV that proves the TV on the port is this one's.
        std::string proof;
        for (const Named& other : sameTv[i]) {
            if (proof.empty() && holds(other.first, other.second)) proof = other.first + " " + other.second;
        }
        const std::string notProven = "the TV on " + port +
                                      " is not shown to be the TV of its reservation (" +
                                      identity.reservation.fixture + ", run " + identity.reservation.runId +
                                      "): it holds no other identity reserved to that TV";
        Settled settled{identity.kind, identity.id, StateName(identity.state), StateName(identity.state), ""};
        enum { kKeep, kDoubt, kConsume, kFree } verdict = kDoubt;
        if (holds(identity.kind, identity.id)) {
            settled.why = "the TV holds it";
            verdict = kConsume;
        } else if (identity.state == State::kConsumed) {
            // Its run consumed it and ended before the record: kept as it
            // is, and recorded to its TV once that TV is proven on the port.
            if (!Readable(identity.kind) && !proof.empty()) {
                settled.why = "its TV holds " + proof;
                verdict = kConsume;
            } else {
                settled.why = (seen.known ? "the TV shows it lacks it" : seen.why) + ": left so";
                verdict = kKeep;
            }
        } else if (!Readable(identity.kind)) {
            settled.why = proof.empty() ? seen.why + " and " + notProven + ": left so"
                                        : "bound to the TV that holds " + proof;
            verdict = proof.empty() ? kDoubt : kConsume;
        } else if (!seen.known) {
            settled.why = seen.why + ": left so";
        } else if (IsKeyKind(identity.kind) && !HasIdentity(pInventory, identity.id, *pVault)) {
            settled.why = "its reader reports nothing to compare it with: left so";
        } else if (proof.empty()) {
            // Another TV may stand on the port: the one it went to may hold it.
            settled.why = notProven + ": left so";
        } else {
            settled.why = (seen.held.empty() ? "the TV holds none" : "the TV holds " + seen.held) +
                          ", and it is the TV of the reservation (it holds " + proof + ")";
            verdict = kFree;
        }
        bool ok = true;
        switch (verdict) {
            case kKeep:
                break;
            case kDoubt:
                if (identity.state != State::kInDoubt)
                    ok = pInventory->MarkInDoubt(identity.id, "reconcile on " + port + ": " + settled.why,
                                                 pError);
                if (ok) settled.to = StateName(State::kInDoubt);
                break;
            case kConsume:
                if (identity.state != State::kConsumed) ok = pInventory->MarkConsumed(identity.id, pError);
                if (ok) settled.to = StateName(State::kConsumed);
                break;
            case kFree:
                ok = pInventory->ReleaseNeverSent(identity.id, "reconcile on " + port + ": " + settled.why,
                                                  pError);
                if (ok) settled.to = StateName(State::kFree);
                break;
        }
        if (!ok) return false;
        if (verdict == kConsume) {
            record.fixture = identity.reservation.fixture;
            record.runId = identity.reservation.runId;
            record.identities.push_back({identity.kind, identity.id, settled.to, "given"});
        }
        pResult->settled.push_back(settled);
    }
    record.endedAt = Inventory::NowUtc();
    std::string summary;
    for (const Settled& s : pResult->settled)
        summary += (summary.empty() ? "" : "; ") + s.id + " " + s.from + " -> " + s.to;
    if (!pInventory->WriteAudit(context.operatorName, "reconcile", "port " + port, summary, pError)) {
        *pError = "audit log: " + *pError;
        return false;
    }
    if (record.identities.empty()) return true;
    if (record.fixture.empty()) record.fixture = port;
    if (!Records(pInventory).Store(&record, pError)) return false;
    pResult->recordId = record.id;
    return true;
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
