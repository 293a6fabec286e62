#include "pc_provision.h"

#include <pwd.h>
#include <time.h>
#include <unistd.h>

#include "inv_provision.h"
#include "inv_records.h"

namespace zz::pc {

namespace {

using inventory::Identity;
using inventory::State;

constexpr uint8_t kSerialCommand = 0x55;
constexpr uint8_t kSerialRead = 0x00;
constexpr uint8_t kSerialWrite = 0x01;
constexpr size_t kSerialChars = 16;
const char kSerialAnswer[] = "SN : ";

Result Failure(Outcome outcome, const std::string& error) {
    Result result;
    result.outcome = outcome;
    result.error = error;
    return result;
}

// One TV's provisioning steps. How far a command got is its result's
// `reached`; what that leaves the identity as is AfterFailure's rule.
class TvProvisioner : public Provisioner {
public:
    TvProvisioner(ProvisionContext* pContext, StationTv tv) : m_pContext(pContext), m_tv(std::move(tv)) {}

    Result Run(Session* pSession, const InventoryStep& step,
               const std::function<void(const std::string&)>& note) override {
        m_note = note;
        {
            std::lock_guard<std::mutex> lock(m_pContext->Mutex());
            m_sessions = m_pContext->Inventory().Database().Sessions();
        }
        switch (step.kind) {
            case InventoryStep::kKey:
                return RunKey(pSession, step.keyKind);
            case InventoryStep::kMac:
                return RunMac(pSession);
            case InventoryStep::kSerial:
                return RunSerial(pSession);
            case InventoryStep::kNone:
                break;
        }
        return Failure(Outcome::kUsage, "not a step of the inventory");
    }

    void End(RunReport* pRun) override {
        pRun->runId = m_pContext->Options().runId;
        pRun->identities.insert(pRun->identities.end(), m_identities.begin(), m_identities.end());
        pRun->reported.insert(pRun->reported.end(), m_reported.begin(), m_reported.end());
    }

private:
    // The outcome of an inventory call that failed: a database that could
    // not be reached or broke off during the step has its own (what the
    // inventory refuses on a new connection may have changed while the
    // connection was away); anything else the inventory refused leaves the
    // step without its input. Called under the mutex, right after the
    // failed call.
    Outcome InventoryFailure() {
        const inventory::Db& db = m_pContext->Inventory().Database();
        return db.Unavailable() || db.Sessions() != m_sessions ? Outcome::kDatabaseUnavailable
                                                               : Outcome::kInputMissing;
    }

    // Takes the next free identity of `kind` for this TV; false with the
    // step's failure in `*pFailure` when there is none or the inventory failed.
    bool Reserve(const std::string& kind, size_t* pIndex, Result* pFailure) {
        inventory::Reservation reservation;
        reservation.station = m_pContext->Options().station;
        reservation.fixture = m_tv.name;
        reservation.port = m_tv.port;
        reservation.runId = m_pContext->Options().runId;
        Identity identity;
        std::string error;
        inventory::ReserveResult reserved;
        Outcome failed = Outcome::kInputMissing;
        {
            std::lock_guard<std::mutex> lock(m_pContext->Mutex());
            reserved = m_pContext->Inventory().Reserve(kind, reservation, &identity, &error);
            if (reserved == inventory::ReserveResult::kError) failed = InventoryFailure();
        }
        if (reserved != inventory::ReserveResult::kReserved) {
            *pFailure = Failure(failed, error);
            return false;
        }
        m_identities.push_back({kind, identity.id, inventory::StateName(State::kReserved), "given"});
        *pIndex = m_identities.size() - 1;
        m_note("inventory: reserved " + kind + " " + identity.id);
        return true;
    }

    // Moves the identity at `index` to `to` (with `why` for in doubt and
    // free again) and says so in the transcript; false with the reason.
    bool Move(size_t index, State to, const std::string& why, std::string* pError,
              Outcome* pFailed = nullptr) {
        RunIdentity& identity = m_identities[index];
        inventory::Inventory& inventory = m_pContext->Inventory();
        bool moved = false;
        {
            std::lock_guard<std::mutex> lock(m_pContext->Mutex());
            switch (to) {
                case State::kWritten:
                    moved = inventory.MarkWritten(identity.id, pError);
                    break;
                case State::kConsumed:
                    moved = inventory.MarkConsumed(identity.id, pError);
                    break;
                case State::kInDoubt:
                    moved = inventory.MarkInDoubt(identity.id, why, pError);
                    break;
                case State::kFree:
                    moved = inventory.ReleaseNeverSent(identity.id, why, pError);
                    break;
                case State::kReserved:
                    *pError = "an identity is reserved only by Reserve";
                    break;
            }
            if (!moved && pFailed != nullptr) *pFailed = InventoryFailure();
        }
        if (!moved) {
            *pError = "inventory: " + identity.kind + " " + identity.id + ": " + *pError;
            return false;
        }
        identity.state = inventory::StateName(to);
        std::string words = to == State::kInDoubt ? "in doubt"
                            : to == State::kFree  ? "free again"
                                                  : identity.state;
        m_note("inventory: " + words + " " + identity.kind + " " + identity.id +
               (why.empty() ? "" : ": " + why));
        return true;
    }

    // A step that failed leaves the identity at `index` as `left` says
    // (free again, in doubt, written and then in doubt). The step fails
    // with `failed`.
    Result BrokeOff(size_t index, LeftAs left, const Result& failed) {
        std::string error;
        std::string why = std::string(OutcomeName(failed.outcome)) + ": " + failed.error;
        bool moved = left != LeftAs::kFree
                         ? (left != LeftAs::kWrittenInDoubt || Move(index, State::kWritten, "", &error)) &&
                               Move(index, State::kInDoubt, why, &error)
                         : Move(index, State::kFree, "it never reached the TV (" + why + ")", &error);
        if (!moved) return Failure(failed.outcome, failed.error + "; " + error);
        return failed;
    }

    // Written, then consumed when `proven`; the step's result `done` with
    // the identity named in its answer.
    Result Settled(size_t index, bool proven, Result done) {
        std::string error;
        Outcome failed = Outcome::kInputMissing;
        if (!Move(index, State::kWritten, "", &error, &failed) ||
            (proven && !Move(index, State::kConsumed, "", &error, &failed)))
            return Failure(failed, error);
        const RunIdentity& identity = m_identities[index];
        done.answer += (done.answer.empty() ? "" : "\n") + identity.kind + " " + identity.id;
        return done;
    }

    // The consumed image of this inventory the TV reports for `kind`, if any.
    // A TV whose reader cannot be asked fails the step with its result.
    bool HeldImage(Session* pSession, const KeyKind& kind, std::string* pId, Result* pFailure,
                   bool report = true) {
        pId->clear();
        if (kind.readLines == 0) return true;
        Result read = pSession->Read(kind);
        if (read.outcome != Outcome::kOk && read.outcome != Outcome::kFailed) {
            *pFailure = read;
            return false;
        }
        if (read.outcome != Outcome::kOk || read.lines.empty()) return true;
        const std::vector<std::string>& lines = read.lines;
        if (report) m_reported.insert(m_reported.end(), lines.begin(), lines.end());
        std::string error, id;
        Identity identity;
        bool found = false;
        std::lock_guard<std::mutex> lock(m_pContext->Mutex());
        inventory::Inventory& inventory = m_pContext->Inventory();
        if (!inventory.FindByIdentity(kind.name, lines, *m_pContext->Vault(), &id, &error) ||
            (!id.empty() && !inventory.Find(id, &identity, &found, &error))) {
            *pFailure = Failure(InventoryFailure(), error);
            return false;
        }
        if (found && identity.state == State::kConsumed) *pId = id;
        return true;
    }

    Result RunKey(Session* pSession, const std::string& kindName) {
        const KeyKind* pKind = FindKeyKind(kindName);
        if (pKind == nullptr || pKind->writeCommand == nullptr)
            return Failure(Outcome::kUsage, "no key kind " + kindName + " to write");
        Result failure;
        std::string held;
        if (!HeldImage(pSession, *pKind, &held, &failure)) return failure;
        if (!held.empty() && KeepsEarlier(kindName, held))
            return AlreadyProvisioned(kindName, held, Result());
        size_t index = 0;
        if (!Reserve(kindName, &index, &failure)) return failure;
        const std::string id = m_identities[index].id;
        std::vector<uint8_t> bytes;
        HexImage image;
        std::string error;
        bool opened = false;
        Outcome failed = Outcome::kInputMissing;
        {
            std::lock_guard<std::mutex> lock(m_pContext->Mutex());
            opened = m_pContext->Inventory().OpenImage(id, *m_pContext->Vault(), &bytes, &error);
            if (!opened) failed = InventoryFailure();
        }
        opened = opened && ImageFromBinary(bytes, 32, &image, &error);
        inventory::Wipe(&bytes);
        if (!opened) return BrokeOff(index, LeftAs::kFree, Failure(failed, error));

        Result result = pSession->WriteKey(*pKind, image);
        inventory::Wipe(&image.data);
        for (std::string& line : image.lines) inventory::Wipe(&line);
        if (result.outcome != Outcome::kOk)
            return BrokeOff(index, AfterFailure(result.reached, Carried::kAfterAcknowledge), result);

        if (!result.unverified) {
            std::vector<std::string> lines;
            std::lock_guard<std::mutex> lock(m_pContext->Mutex());
            if (m_pContext->Inventory().OpenIdentity(id, *m_pContext->Vault(), &lines, &error))
                m_reported.insert(m_reported.end(), lines.begin(), lines.end());
        }
        return AfterReplacing(kindName, held, id, Settled(index, !result.unverified, result));
    }

    // What the TV got from an earlier run, known by an identity it holds:
    // the serial number it reports, or a key image; the MAC and serial of
    // the latest record naming that identity. Asked once a run; a reader
    // that fails leaves the TV unknown by it.
    struct Earlier {
        bool asked = false;
        std::string heldSerial;  // what the serial read shows (a consumed one: this TV's own)
        bool serialConsumed = false;
        std::string mac, serial;  // consumed, from the TV's latest record
    };

    void TakeFromRecord(const std::string& id) {
        inventory::TvRecord record;
        bool found = false;
        std::string error;
        if (!inventory::Records(&m_pContext->Inventory()).LatestFor(id, &record, &found, &error) || !found)
            return;
        for (const RunIdentity& identity : record.identities) {
            if (identity.state != inventory::StateName(State::kConsumed) || identity.role == "replaced")
                continue;
            if (identity.kind == inventory::kMacKind && m_earlier.mac.empty()) m_earlier.mac = identity.id;
            if (identity.kind == inventory::kSerialKind && m_earlier.serial.empty())
                m_earlier.serial = identity.id;
        }
    }

    // Asks the TV what it holds of an earlier run. A TV that cannot be
    // asked (a timeout, a lost line, a restart: another TV may stand there
    // now) fails the step with that result; a refusal only means it holds
    // no serial number.
    Result Identify(Session* pSession) {
        if (m_earlier.asked) return Result();
        std::vector<std::string> held;
        Result read = pSession->Factory(kSerialCommand, kSerialRead, {0});
        if (read.outcome != Outcome::kOk && read.outcome != Outcome::kFailed) return read;
        if (read.outcome == Outcome::kOk &&
            read.answer.compare(0, sizeof kSerialAnswer - 1, kSerialAnswer) == 0) {
            m_earlier.heldSerial = read.answer.substr(sizeof kSerialAnswer - 1);
            std::lock_guard<std::mutex> lock(m_pContext->Mutex());
            Identity identity;
            bool found = false;
            std::string error;
            if (!m_earlier.heldSerial.empty() &&
                m_pContext->Inventory().Find(m_earlier.heldSerial, &identity, &found, &error) && found &&
                identity.kind == inventory::kSerialKind && identity.state == State::kConsumed) {
                m_earlier.serialConsumed = true;
                m_reported.push_back(read.answer);
                held.push_back(m_earlier.heldSerial);
            }
        }
        if (m_pContext->Vault() != nullptr) {
            std::vector<std::string> kinds;
            std::string error;
            {
                std::lock_guard<std::mutex> lock(m_pContext->Mutex());
                inventory::ConsumedKeyKinds(&m_pContext->Inventory(), &kinds, &error);
            }
            for (const std::string& name : kinds) {
                const KeyKind* pKind = FindKeyKind(name);
                std::string id;
                Result failure;
                if (pKind == nullptr) continue;
                if (!HeldImage(pSession, *pKind, &id, &failure, false)) return failure;
                if (!id.empty()) held.push_back(id);
            }
        }
        std::lock_guard<std::mutex> lock(m_pContext->Mutex());
        for (const std::string& id : held) TakeFromRecord(id);
        if (m_earlier.serialConsumed) m_earlier.serial = m_earlier.heldSerial;
        m_earlier.asked = true;
        return Result();
    }

    // Names an identity the TV got in an earlier run: kept ("already"), or
    // (--reprovision) to be replaced. True when the TV keeps it.
    bool KeepsEarlier(const std::string& kind, const std::string& id) {
        const bool reprovision = m_pContext->Options().reprovision;
        m_identities.push_back(
            {kind, id, inventory::StateName(State::kConsumed), reprovision ? "replaced" : "already"});
        return !reprovision;
    }

    Result AlreadyProvisioned(const std::string& kind, const std::string& id, Result result) {
        m_note("inventory: already provisioned " + kind + " " + id);
        result.answer += (result.answer.empty() ? "" : "\n") + ("already provisioned: " + kind + " " + id);
        return result;
    }

    // A fresh identity took the place of `oldId` (none: empty) in the TV:
    // the audit log's line naming both, once the step passed.
    Result AfterReplacing(const std::string& kind, const std::string& oldId, const std::string& newId,
                          Result result) {
        if (oldId.empty() || result.outcome != Outcome::kOk) return result;
        std::string error;
        std::lock_guard<std::mutex> lock(m_pContext->Mutex());
        if (!inventory::RecordReplaced(&m_pContext->Inventory(), m_pContext->Options().actor, oldId, newId,
                                       m_tv.name, &error))
            return Failure(InventoryFailure(), "inventory: " + error);
        m_note("inventory: replaced " + kind + " " + oldId + " by " + newId);
        return result;
    }

    // The TV's answer block to the set_mac line is the only proof there is:
    // its reader prints nothing for a MAC. A TV known from an earlier run
    // is given its recorded MAC again.
    Result RunMac(Session* pSession) {
        Result identified = Identify(pSession);
        if (identified.outcome != Outcome::kOk) return identified;
        const std::string earlier = m_earlier.mac;
        if (!earlier.empty() && KeepsEarlier(inventory::kMacKind, earlier)) {
            Result result = pSession->SetMac(earlier);
            if (result.outcome != Outcome::kOk) return result;
            return AlreadyProvisioned(inventory::kMacKind, earlier, result);
        }
        size_t index = 0;
        Result failure;
        if (!Reserve(inventory::kMacKind, &index, &failure)) return failure;
        Result result = pSession->SetMac(m_identities[index].id);
        if (result.outcome != Outcome::kOk)
            return BrokeOff(index, AfterFailure(result.reached, Carried::kInRequest), result);
        return AfterReplacing(inventory::kMacKind, earlier, m_identities[index].id,
                              Settled(index, true, result));
    }

    // The serial number goes in the write frame; the read frame proves it.
    // A TV that reports a consumed serial number, or is known from an
    // earlier run, keeps its own.
    Result RunSerial(Session* pSession) {
        Result identified = Identify(pSession);
        if (identified.outcome != Outcome::kOk) return identified;
        const std::string earlier = m_earlier.serial;
        if (!earlier.empty() && KeepsEarlier(inventory::kSerialKind, earlier)) {
            Result result;
            if (m_earlier.heldSerial != earlier) {
                result = WriteSerial(pSession, earlier);
                if (result.outcome != Outcome::kOk) return result;
            }
            return AlreadyProvisioned(inventory::kSerialKind, earlier, result);
        }
        size_t index = 0;
        Result failure;
        if (!Reserve(inventory::kSerialKind, &index, &failure)) return failure;
        const std::string serial = m_identities[index].id;
        if (serial.size() != kSerialChars) {
            return BrokeOff(
                index, LeftAs::kFree,
                Failure(Outcome::kInputMissing, "serial number " + serial + " is not " +
                                                    std::to_string(kSerialChars) + " characters"));
        }
        Result result = WriteSerial(pSession, serial);
        if (result.outcome != Outcome::kOk)
            return BrokeOff(index, AfterFailure(result.reached, Carried::kInRequest), result);
        return AfterReplacing(inventory::kSerialKind, earlier, serial, Settled(index, true, result));
    }

    // Writes the serial number and reads it back. The result's `reached` is
    // the write frame's: handed over once the TV answered it as done, read
    // back once the read frame was sent behind it.
    Result WriteSerial(Session* pSession, const std::string& serial) {
        Result result = pSession->Factory(kSerialCommand, kSerialWrite,
                                          std::vector<uint8_t>(serial.begin(), serial.end()));
        if (result.outcome != Outcome::kOk) return result;
        result.reached = Reached::kHandedOver;
        Result read = pSession->Factory(kSerialCommand, kSerialRead, {0});
        m_reported.push_back(read.answer);
        if (read.outcome == Outcome::kOk && read.answer == kSerialAnswer + serial) return result;
        Result mismatch = read;
        mismatch.reached = Reached::kReadBack;
        if (read.outcome == Outcome::kOk) {
            mismatch.outcome = Outcome::kFailed;
            mismatch.error = "the serial number read shows \"" + Printable(read.answer) + "\", not " + serial;
        }
        return mismatch;
    }

    ProvisionContext* m_pContext;
    StationTv m_tv;
    uint64_t m_sessions = 0;  // of the database when the step began
    std::function<void(const std::string&)> m_note;
    std::vector<RunIdentity> m_identities;
    std::vector<std::string> m_reported;
    Earlier m_earlier;
};

std::string HostName() {
    char name[256] = {0};
    if (gethostname(name, sizeof name - 1) != 0 || name[0] == '\0') return "station";
    return name;
}

std::string UserName() {
    const passwd* pUser = getpwuid(geteuid());
    return pUser != nullptr ? pUser->pw_name : "uid " + std::to_string(geteuid());
}

}  // namespace

LeftAs AfterFailure(Reached reached, Carried carried) {
    // A key's HEX lines go out only once the TV acknowledged its write
    // command; a MAC address or serial number is in the request itself.
    const Reached mayHaveReachedTv = carried == Carried::kInRequest ? Reached::kSent : Reached::kAcknowledged;
    if (reached < mayHaveReachedTv) return LeftAs::kFree;
    return reached >= Reached::kHandedOver ? LeftAs::kWrittenInDoubt : LeftAs::kInDoubt;
}

ProvisionContext::ProvisionContext(inventory::Inventory* pInventory, const inventory::Vault* pVault,
                                   ProvisionOptions options)
    : m_pInventory(pInventory), m_pVault(pVault), m_options(std::move(options)) {}

std::unique_ptr<Provisioner> ProvisionContext::ForTv(const StationTv& tv) {
    return std::make_unique<TvProvisioner>(this, tv);
}

std::string NewRunId() {
    time_t now = time(nullptr);
    struct tm utc;
    gmtime_r(&now, &utc);
    char text[64];
    size_t n = strftime(text, sizeof text, "%Y%m%dT%H%M%SZ", &utc);
    snprintf(text + n, sizeof text - n, "-%ld", static_cast<long>(getpid()));
    return text;
}

bool OpenProvisioning(const ProvisionSetup& setup, Provisioning* pProvisioning, std::string* pError,
                      Outcome* pOutcome) {
    ProvisionOptions options;
    options.station = setup.station.empty() ? HostName() : setup.station;
    options.actor = setup.operatorName.empty() ? UserName() : setup.operatorName;
    options.runId = NewRunId();
    options.reprovision = setup.reprovision;
    // The names go into the inventory, its records and JSON: text, checked
    // before anything is opened or stored.
    *pOutcome = Outcome::kUsage;
    for (const auto& named :
         {std::make_pair("--station-name", &options.station), std::make_pair("--operator", &options.actor)}) {
        if (!IsUtf8(*named.second)) {
            *pError = std::string(named.first) + " " + Printable(*named.second) + " is not UTF-8 text";
            return false;
        }
    }
    *pOutcome = Outcome::kDatabaseUnavailable;
    pProvisioning->inventory = inventory::Inventory::Open(setup.db, options.actor, pError);
    if (!pProvisioning->inventory) return false;
    // One process a station name: a second one would take the first one's
    // live reservations for the leftovers of a crash. The lock lives as long
    // as the inventory's connection (or file) does.
    const inventory::Inventory::Hold held =
        pProvisioning->inventory->HoldStation(options.station, options.runId, pError);
    if (held == inventory::Inventory::Hold::kError) return false;
    if (held == inventory::Inventory::Hold::kBusy) {
        *pError = inventory::StationRunningText(options.station) + ": give this one another --station-name";
        return false;
    }
    *pOutcome = Outcome::kUsage;
    if (!setup.vaultKey.empty()) {
        pProvisioning->vault = std::make_unique<inventory::Vault>();
        if (!pProvisioning->vault->Load(setup.vaultKey, pError) ||
            !pProvisioning->inventory->CheckVault(*pProvisioning->vault, pError))
            return false;
    }
    *pOutcome = Outcome::kDatabaseUnavailable;
    if (!pProvisioning->inventory->MarkStaleReservationsInDoubt(options.station, &pProvisioning->stale,
                                                                pError))
        return false;
    pProvisioning->context = std::make_unique<ProvisionContext>(pProvisioning->inventory.get(),
                                                                pProvisioning->vault.get(), options);
    return true;
}

}  // namespace zz::pc
